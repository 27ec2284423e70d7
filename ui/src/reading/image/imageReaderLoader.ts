// The image reader as the registry hands it out: loaded on first render.

import { lazy } from "react";

export const LazyImageReader = lazy(() => import("./ImageReader"));
