// Catches render errors of its children and shows a recovery screen in their
// place; records a "render_failure" diagnostics entry for each caught error.
// A new `resetKey` (the frame passes the area) clears the error.

import { Component, type ErrorInfo, type ReactNode } from "react";
import { recordDiagnosticLater } from "./diagnosticsLazy";

interface Props {
  label?: string;
  resetKey?: unknown;
  children?: ReactNode;
}

interface State {
  error: unknown;
  hasError: boolean;
  resetKey: unknown;
}

function errorDetail(error: unknown): string {
  if (error instanceof Error) return error.stack || error.message || String(error);
  return String(error);
}

export class ErrorBoundary extends Component<Props, State> {
  override state: State = { error: null, hasError: false, resetKey: this.props.resetKey };

  static getDerivedStateFromError(error: unknown): Partial<State> {
    return { error, hasError: true };
  }

  static getDerivedStateFromProps(props: Props, state: State): Partial<State> | null {
    if (!Object.is(props.resetKey, state.resetKey)) {
      return { error: null, hasError: false, resetKey: props.resetKey };
    }
    return null;
  }

  override componentDidCatch(error: unknown, info: ErrorInfo): void {
    const label = this.props.label ?? "app";
    void recordDiagnosticLater({
      event: "render_failure",
      area: label,
      error,
      componentStack: info.componentStack ?? null,
    });
    console.error("[ErrorBoundary]", label, error, info.componentStack);
  }

  private readonly tryAgain = () => this.setState({ error: null, hasError: false });

  override render(): ReactNode {
    if (!this.state.hasError) return this.props.children;
    const { label } = this.props;
    return (
      <div className="fatal" role="alert">
        <h1>{label ? `Couldn't load ${label}` : "Something went wrong"}</h1>
        <p className="muted">
          {"An unexpected error stopped this "}
          {label ? "screen" : "app"}
          {" from rendering. Your collection is safe on disk — "}
          {label ? "switch tabs or try again" : "reloading the app recovers it"}
          {"."}
        </p>
        <div className="fatal-actions">
          <button type="button" className="primary" onClick={() => window.location.reload()}>
            Reload app
          </button>
          {label ? (
            <button type="button" onClick={this.tryAgain}>
              Try again
            </button>
          ) : null}
        </div>
        <pre>{errorDetail(this.state.error)}</pre>
      </div>
    );
  }
}
