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

/**
 * The PDF reader's code (pdf.js with it, whose loading starts its worker),
 * asked for as soon as a PDF is to be shown, while the frame still reads the
 * source's topics.
 */
export const loadPdfReader = () => import("../pdf/PdfReader");

export const LazyPdfReader = lazy(loadPdfReader);

export const LazyMarkdownReader = lazy(() =>
  import("../markdown/MarkdownReader").then((m) => ({ default: m.MarkdownReader })),
);
