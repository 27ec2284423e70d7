// Settings > Updates: the licence notices of what the program is built with,
// opened from the program's folder with the system's default program.

import { useState } from "react";
import { failureText, opener, paths } from "../../platform";
import { SettingError } from "../settingsArea/controls";

export function OpenSourceNoticesPanel() {
  const [error, setError] = useState<string | null>(null);
  const open = async () => {
    setError(null);
    try {
      await opener.openPath(paths.join(await paths.resourceDir(), "THIRD-PARTY-NOTICES.txt"));
    } catch (failure) {
      setError(`Couldn't open the notices file: ${failureText(failure)}`);
    }
  };
  return (
    <div className="settings-block settings-notices">
      <div className="muted">Quorvale is built with open-source software.</div>
      <button type="button" className="small" onClick={() => void open()}>
        Open-source licenses
      </button>
      <SettingError text={error} />
    </div>
  );
}
