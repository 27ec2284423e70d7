// The region extract pane for a topic, when it has one: its source is read,
// the pane chosen by the topic's locator, and anything else shown by the
// caller's fallback (the plain note, or the source's reader).

import { lazy, type ReactNode, Suspense, useEffect, useState } from "react";
import { getSource, type SourceRow } from "../../storage/repositories/sources";
import type { RegionPaneProps } from "./RegionTextPane";
import { regionPaneKind } from "./regionPaneRules";
import "./regionPanes.css";

const PdfRegionPane = lazy(() =>
  import("./PdfRegionPane").then((m) => ({ default: m.PdfRegionPane })),
);
const ImageRegionPane = lazy(() =>
  import("./ImageRegionPane").then((m) => ({ default: m.ImageRegionPane })),
);
const ArticleExtractPane = lazy(() =>
  import("./ArticleExtractPane").then((m) => ({ default: m.ArticleExtractPane })),
);

export function RegionExtractPane(
  props: Omit<RegionPaneProps, "source"> & {
    /** What shows a topic without a pane; a function gets the source read here. */
    fallback: ReactNode | ((source: SourceRow | null) => ReactNode);
  },
) {
  const { topic, fallback, ...rest } = props;
  const [source, setSource] = useState<SourceRow | null | undefined>(undefined);
  useEffect(() => {
    let live = true;
    const id = topic.source_id;
    if (!id) {
      setSource(null);
      return;
    }
    getSource(id).then(
      (row) => live && setSource(row),
      () => live && setSource(null),
    );
    return () => {
      live = false;
    };
  }, [topic.source_id]);
  if (source === undefined) return null;
  const kind = regionPaneKind(topic, source?.type ?? null);
  const Pane =
    kind === "pdf-region"
      ? PdfRegionPane
      : kind === "image-region"
        ? ImageRegionPane
        : kind === "article-extract"
          ? ArticleExtractPane
          : null;
  if (!Pane) return <>{typeof fallback === "function" ? fallback(source) : fallback}</>;
  return (
    <Suspense fallback={null}>
      <Pane {...rest} topic={topic} source={source} />
    </Suspense>
  );
}
