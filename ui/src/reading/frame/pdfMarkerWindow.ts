// The window of extracts a reader loads around the reading place. Two device
// settings (named for the PDF reader, where they first appeared, but used for
// every medium) choose between the pages nearby and every page.

import { parseSettingValue, pdfSettingKeys } from "../../shell/settings/model";
import { listMarkerTopicsNear, type NearOptions } from "../../storage/locatorWindows";
import type { TopicTreeRow } from "../../storage/repositories/topics";
import { getSettings } from "../../storage/settings";

export async function readExtractWindowOptions(): Promise<Required<NearOptions>> {
  let stored: Record<string, string> = {};
  try {
    stored = await getSettings([pdfSettingKeys.extractScope, pdfSettingKeys.extractPageRadius]);
  } catch (error) {
    console.warn("[settings] reading the extract window settings failed", error);
  }
  return {
    allPages:
      parseSettingValue("pdfExtractScope", stored[pdfSettingKeys.extractScope] ?? "") === "all",
    pageRadius: parseSettingValue(
      "pdfExtractPageRadius",
      stored[pdfSettingKeys.extractPageRadius] ?? "",
    ),
  };
}

/** The source's topics near a locator, as the settings ask. */
export async function loadExtractWindow(
  sourceId: string,
  locator: string | null,
): Promise<TopicTreeRow[]> {
  return listMarkerTopicsNear(sourceId, locator, undefined, await readExtractWindowOptions());
}
