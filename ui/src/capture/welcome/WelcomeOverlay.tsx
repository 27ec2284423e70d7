// The first-run welcome: the guided tour (starter content and the guide),
// the learner's own material (the guide only), or an empty start. Every
// choice marks the welcome as done, so it is not offered again.

import { useRef, useState } from "react";
import { AppMark } from "../../shell/frame/AppMark";
import { startOnboardingGuide } from "../../shell/onboarding/guideState";
import { markWelcomeDone } from "../../shell/onboarding/welcome";
import { errorMessage } from "../add/useCapture";
import { seedStarterCollection } from "./starterSeed";
import "./welcomeOverlay.css";

export type WelcomeChoice = "tutorial" | "add" | "empty";

export interface WelcomeOverlayProps {
  onDone: (choice: WelcomeChoice) => void;
}

function ChoiceText({ title, text }: { title: string; text: string }) {
  return (
    <>
      <span className="welcome-choice-title">{title}</span>
      <span className="welcome-choice-text">{text}</span>
    </>
  );
}

export function WelcomeOverlay({ onDone }: WelcomeOverlayProps) {
  const [running, setRunning] = useState<WelcomeChoice | null>(null);
  const [error, setError] = useState<string | null>(null);
  const busy = useRef(false);

  const choose = async (choice: WelcomeChoice) => {
    if (busy.current) return;
    busy.current = true;
    setRunning(choice);
    setError(null);
    try {
      if (choice === "tutorial") await seedStarterCollection();
      if (choice !== "empty") await startOnboardingGuide();
      await markWelcomeDone();
      onDone(choice);
    } catch (failure) {
      setError(`Couldn't set that up: ${errorMessage(failure)}`);
    } finally {
      busy.current = false;
      setRunning(null);
    }
  };

  return (
    <div className="welcome-overlay">
      <div
        className="welcome-box"
        role="dialog"
        aria-modal="true"
        aria-labelledby="welcome-heading"
      >
        <div className="welcome-brand">
          <AppMark /> Quorvale
        </div>
        <h1 id="welcome-heading">Turn what you read into long-term memory.</h1>
        <p className="welcome-lead">
          Add articles, PDFs, videos, audio and notes. Read in small passes, save the useful parts,
          and Quorvale brings them back when they matter. Your collection stays local on this
          computer.
        </p>
        <button
          type="button"
          className="welcome-choice primary"
          disabled={running !== null}
          onClick={() => void choose("tutorial")}
        >
          <ChoiceText
            title={running === "tutorial" ? "Setting up..." : "Take the 5-minute guided tour"}
            text="Learn the core loop with a short sample: read, save a sentence, answer a few cards. Recommended for your first run."
          />
        </button>
        <button
          type="button"
          className="welcome-choice"
          disabled={running !== null}
          onClick={() => void choose("add")}
        >
          <ChoiceText
            title="Use your own material"
            text="Start with a web article, PDF, video, audio file or notes you already care about."
          />
        </button>
        <button
          type="button"
          className="welcome-skip"
          disabled={running !== null}
          onClick={() => void choose("empty")}
        >
          Skip setup and start empty
        </button>
        {error ? (
          <p className="welcome-error" role="alert">
            {error}
          </p>
        ) : null}
      </div>
    </div>
  );
}
