// The video reader: the shared time-based reader on a local video file, played from its path through the asset scheme.

import type { ReaderProps } from "../frame/readerTypes";
import { TimeReader } from "./TimeReader";

export function VideoReader(props: ReaderProps) {
  return <TimeReader {...props} kind="video" />;
}

export default VideoReader;
