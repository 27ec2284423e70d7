// The stream reader: the shared time-based reader on a YouTube or Vimeo video, played in the stream player's frame.

import type { ReaderProps } from "../frame/readerTypes";
import { TimeReader } from "./TimeReader";

export function StreamReader(props: ReaderProps) {
  return <TimeReader {...props} kind="stream" />;
}

export default StreamReader;
