// The article reader as the registry hands it out: loaded on first render,
// once per page, in its plain and its book form.

import { lazy } from "react";
import type { ReaderProps } from "./readerTypes";

export const LazyArticleReader = lazy(() =>
  import("./ArticleReader").then((m) => ({ default: m.ArticleReader })),
);

export const LazyBookReader = lazy(() =>
  import("./ArticleReader").then((m) => ({
    default: (props: ReaderProps) => <m.ArticleReader {...props} bookMode />,
  })),
);
