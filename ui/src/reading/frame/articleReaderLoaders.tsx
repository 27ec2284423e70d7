// The readers as the registry hands them out: loaded on first render, once
// per page (the article reader in its plain and its book form, the PDF
// reader, the Markdown reader).

import { lazy } from "react";
import type { ReaderProps } from "./readerTypes";

export const LazyArticleReader = lazy(() =>
  import("../article/ArticleReader").then((m) => ({ default: m.ArticleReader })),
);

export const LazyBookReader = lazy(() =>
  import("../article/ArticleReader").then((m) => ({
    default: (props: ReaderProps) => <m.ArticleReader {...props} bookMode />,
  })),
);

export const LazyPdfReader = lazy(() => import("../pdf/PdfReader"));

export const LazyMarkdownReader = lazy(() =>
  import("../markdown/MarkdownReader").then((m) => ({ default: m.MarkdownReader })),
);
