// The time-based readers as the registry hands them out: each loaded on
// first render, once per page.

import { lazy } from "react";

export const LazyVideoReader = lazy(() => import("./VideoReader"));
export const LazyAudioReader = lazy(() => import("./AudioReader"));
export const LazyStreamReader = lazy(() => import("./StreamReader"));
export const LazyHandReader = lazy(() => import("../hand/HandReader"));
