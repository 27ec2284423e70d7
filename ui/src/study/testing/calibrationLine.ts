// A calibration row as one line of text for comparisons: the recall shares
// rounded, as sums taken in another order may differ in the last bits.

import type { CalibrationRow } from "../stats/studyStats";

export const calibrationLine = (r: CalibrationRow): string =>
  [
    r.id,
    r.name,
    r.reviews,
    r.expectedRecall.toFixed(9),
    r.actualRecall.toFixed(9),
    r.cleanRecall.toFixed(9),
    r.again,
    r.hard,
    r.good,
    r.easy,
    r.severity,
  ].join("|");
