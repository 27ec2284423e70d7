// The end of a region pane's toolbar: "Open in reader" and the flash.

export function RegionPaneTail(props: { onShowFullReader?: () => void; flash: string | null }) {
  return (
    <>
      {props.onShowFullReader ? (
        <button type="button" onClick={props.onShowFullReader}>
          Open in reader
        </button>
      ) : null}
      {props.flash ? (
        <span className="region-pane-flash" role="status">
          {props.flash}
        </span>
      ) : null}
    </>
  );
}
