// The pane of an extract cut from an image: the region shown cropped from the
// source picture, its recognised text (when it has one) with Extract, Cloze
// and Card, and "Occlude region", which hands a picture of the region to the
// occlusion editor.

import { useEffect, useState } from "react";
import { fileOrMediaAssetUrl } from "../../media/mediaStore";
import { rasterizeImageRegion } from "../image/imageRasterize";
import { imageRegionPlacement, parseImageRegionLocator } from "../image/imageRegion";
import { parseLocatorObject } from "../locators/rootLocator";
import { type RegionPaneProps, RegionTextPane, type TextRange } from "./RegionTextPane";

const IMAGE_KEYS = {
  extract: "article.extract",
  card: "article.newCard",
  cloze: "article.tqCloze",
};

/** The region locator narrowed to a range of its text. */
function narrowed(locator: string | null, range: TextRange | null): string | null {
  const obj = parseLocatorObject(locator);
  if (!obj || !range) return locator;
  return JSON.stringify({ ...obj, textStart: range.start, textEnd: range.end });
}

export function ImageRegionPane(props: RegionPaneProps) {
  const { topic, source } = props;
  const region = parseImageRegionLocator(topic.locator);
  const [url, setUrl] = useState<string | null>(null);
  const [img, setImg] = useState<HTMLImageElement | null>(null);
  const [flash, setFlash] = useState<string | null>(null);

  useEffect(() => {
    let live = true;
    setUrl(null);
    if (!source?.path) return;
    fileOrMediaAssetUrl(source.path).then(
      (u) => live && setUrl(u),
      (error: unknown) => console.warn("[pdf] the image could not be found", error),
    );
    return () => {
      live = false;
    };
  }, [source?.path]);

  useEffect(() => {
    if (!flash) return;
    const t = setTimeout(() => setFlash(null), 1800);
    return () => clearTimeout(t);
  }, [flash]);

  const occlude = async () => {
    if (!img || !region || !url || !source?.path) return;
    let dataUrl: string | null = null;
    try {
      dataUrl = await rasterizeImageRegion({ src: url, sourcePath: source.path, region });
    } catch {
      dataUrl = null;
    }
    if (!dataUrl) {
      setFlash("Could not prepare region");
      return;
    }
    try {
      window.dispatchEvent(
        new CustomEvent("quorvale:occlude", { detail: { dataUrl, sourceId: source?.id ?? null } }),
      );
    } catch {
      setFlash("Could not send region to occlusion");
    }
  };

  if (!region) return <p className="muted">Image region locator not recognized.</p>;
  const place = img ? imageRegionPlacement(region, img.naturalWidth, img.naturalHeight) : null;
  const picture = url ? (
    <div
      className="image-region-crop"
      style={{ aspectRatio: place ? String(place.aspectRatio) : undefined }}
    >
      <img
        src={url}
        alt={topic.title}
        // Read back for "Occlude region": the asset scheme answers CORS requests.
        crossOrigin="anonymous"
        onLoad={(e) => setImg(e.currentTarget)}
        style={
          place
            ? {
                width: `${place.imageWidthPct}%`,
                height: `${place.imageHeightPct}%`,
                transform: `translate(${place.translateXPct}%, ${place.translateYPct}%)`,
              }
            : { visibility: "hidden" }
        }
      />
    </div>
  ) : null;
  const text = (topic.content ?? "").trim();
  return (
    <RegionTextPane
      {...props}
      text={text}
      keys={IMAGE_KEYS}
      showText={text !== ""}
      childLocator={(range) => narrowed(topic.locator, range)}
      extraActions={
        <>
          <button type="button" disabled={!img} onClick={() => void occlude()}>
            Occlude region
          </button>
          {flash ? <span className="region-pane-flash">{flash}</span> : null}
        </>
      }
      picture={picture}
    />
  );
}
