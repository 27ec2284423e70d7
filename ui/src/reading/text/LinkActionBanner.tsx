// The banner a reader shows for a clicked link: open it in Contents, queue it
// as an article, save it as an extract, or open it in the system browser.

import { opener } from "../../platform";
import { normalizedHttpUrl, queueLinkedArticle, type ReaderLink } from "./linkActions";

export interface LinkActionBannerProps {
  link: ReaderLink;
  onDismiss: () => void;
  onOpenContents?: () => void;
  onQueue?: () => void;
  onExtract?: () => void;
}

export function LinkActionBanner(props: LinkActionBannerProps) {
  const { link, onDismiss, onOpenContents, onQueue, onExtract } = props;
  const isHttp = normalizedHttpUrl(link.url) !== null;
  // Only web addresses go to the system's handler: a document's link to a
  // file or another scheme is never handed to the desktop.
  const openInBrowser = () => {
    if (!isHttp) return;
    opener
      .openUrl(link.url)
      .catch((error: unknown) => console.warn("opening the link failed", error));
  };
  return (
    <section className="link-banner" aria-label="Link actions">
      <span className="link-banner-text" title={link.url}>
        {link.text || link.url}
      </span>
      {onOpenContents ? (
        <button
          type="button"
          disabled={!isHttp}
          title={isHttp ? undefined : "Only http and https links can open in Contents"}
          onClick={onOpenContents}
        >
          Open in Contents
        </button>
      ) : null}
      <button
        type="button"
        disabled={!isHttp}
        title={isHttp ? undefined : "Only http and https links can be queued as articles"}
        onClick={() => (onQueue ? onQueue() : queueLinkedArticle(link))}
      >
        Queue article
      </button>
      {onExtract ? (
        <button type="button" onClick={onExtract}>
          Extract link
        </button>
      ) : null}
      <button
        type="button"
        disabled={!isHttp}
        title={isHttp ? undefined : "Only http and https links open in the browser"}
        onClick={openInBrowser}
      >
        Open in browser
      </button>
      <button
        type="button"
        className="link-banner-close"
        aria-label="Dismiss link actions"
        onClick={onDismiss}
      >
        x
      </button>
    </section>
  );
}
