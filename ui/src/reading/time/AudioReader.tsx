// The audio reader: the shared time-based reader on a local audio file, played from its path through the asset scheme.

import type { ReaderProps } from "../frame/readerTypes";
import { TimeReader } from "./TimeReader";

export function AudioReader(props: ReaderProps) {
  return <TimeReader {...props} kind="audio" />;
}

export default AudioReader;
