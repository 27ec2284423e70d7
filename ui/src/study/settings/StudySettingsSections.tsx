// The study sections of Settings: Algorithm (FSRS-6), Review Behavior, Load
// Balancing, Review Diagnostics and Incremental Reading. Each control edits
// one settings field; the settings model stores and applies it at once.

import type { SectionProps } from "../../contracts/settingsSections";
import { defaultSettings } from "../../shell/settings";
import {
  ButtonGroup,
  CommittedNumberField,
  SettingRow,
  SettingSlider,
  Switch,
} from "../../shell/settingsArea/controls";
import { CustomWeightsBlock } from "./CustomWeightsBlock";
import { FsrsOptimizerBlock } from "./FsrsOptimizerBlock";
import {
  balanceSliders,
  commitDayStart,
  commitMaxInterval,
  commitNewCardDelay,
  FSRS_RESET_FIELDS,
  leakSliders,
  MAX_MAX_INTERVAL,
  MIN_MAX_INTERVAL,
  newCardDelayHint,
  reviewSliders,
  type SliderSpec,
  spreadHint,
} from "./studySettingsRules";

function Sliders(props: SectionProps & { rows: SliderSpec[] }) {
  const { settings, onUpdate } = props;
  return (
    <>
      {props.rows.map((row) => (
        <SettingRow key={row.field} label={row.label} hint={row.hint(settings[row.field])}>
          <SettingSlider
            label={row.label}
            min={row.min}
            max={row.max}
            step={row.step}
            value={settings[row.field]}
            onChange={(v) => void onUpdate(row.field, v)}
          />
        </SettingRow>
      ))}
    </>
  );
}

type FlagField = {
  [F in keyof SectionProps["settings"]]: SectionProps["settings"][F] extends boolean ? F : never;
}[keyof SectionProps["settings"]];

function SwitchRow(props: SectionProps & { field: FlagField; label: string; hint: string }) {
  return (
    <SettingRow label={props.label} hint={props.hint}>
      <Switch
        label={props.label}
        checked={props.settings[props.field]}
        onChange={(v) => void props.onUpdate(props.field, v)}
      />
    </SettingRow>
  );
}

function Note(props: { children: React.ReactNode }) {
  return <p className="settings-note muted small">{props.children}</p>;
}

export function FsrsSection(props: SectionProps) {
  const { settings: s, onUpdate } = props;
  const reset = async () => {
    for (const field of FSRS_RESET_FIELDS) await onUpdate(field, defaultSettings[field] as never);
    props.flash("FSRS parameters reset to defaults ✓");
  };
  return (
    <div className="settings-section-body">
      <p className="settings-intro">
        FSRS-6 schedules cards to appear just before you would forget them.
        <strong> Target retention</strong> controls the trade-off: higher = more reviews, longer
        memory; lower = fewer reviews, slightly more forgetting. Changes apply from the next card
        you grade.
      </p>
      <SettingRow label="Target retention" hint={`${Math.round(s.fsrsRetention * 100)}%`}>
        <SettingSlider
          label="Target retention"
          min={0.7}
          max={0.99}
          step={0.01}
          value={s.fsrsRetention}
          onChange={(v) => void onUpdate("fsrsRetention", v)}
        />
      </SettingRow>
      <SettingRow label="Maximum interval" hint={`${s.fsrsMaxInterval.toLocaleString()} days`}>
        <CommittedNumberField
          label="Maximum interval"
          min={MIN_MAX_INTERVAL}
          max={MAX_MAX_INTERVAL}
          value={s.fsrsMaxInterval}
          commit={commitMaxInterval}
          onChange={(v) => void onUpdate("fsrsMaxInterval", v)}
        />
      </SettingRow>
      <SwitchRow
        {...props}
        field="fsrsEnableFuzz"
        label="Interval fuzzing"
        hint="Spreads review load by randomising intervals slightly"
      />
      <SwitchRow
        {...props}
        field="fsrsEnableShortTerm"
        label="Same-day learning steps"
        hint="After grading, allow FSRS minute steps like 1m/10m; off means tomorrow-or-later intervals"
      />
      <SettingRow label="New card first review" hint={newCardDelayHint(s.newCardInitialDelayDays)}>
        <ButtonGroup
          label="New card first review"
          value={
            s.newCardInitialDelayDays === 0
              ? "0"
              : s.newCardInitialDelayDays === 1
                ? "1"
                : ("other" as "0" | "1" | "other")
          }
          options={[
            { value: "0", label: "Immediate" },
            { value: "1", label: "Next day" },
          ]}
          onChange={(v) => void onUpdate("newCardInitialDelayDays", Number(v))}
        />
        <CommittedNumberField
          label="Days after creation"
          min={0}
          max={30}
          value={s.newCardInitialDelayDays}
          commit={commitNewCardDelay}
          onChange={(v) => void onUpdate("newCardInitialDelayDays", v)}
        />
      </SettingRow>
      <CustomWeightsBlock settings={s} onUpdate={onUpdate} />
      <FsrsOptimizerBlock settings={s} onUpdate={onUpdate} />
      <button type="button" onClick={() => void reset()}>
        Reset all FSRS params to defaults
      </button>
    </div>
  );
}

export function ReviewSection(props: SectionProps) {
  return (
    <div className="settings-section-body">
      <p className="settings-intro">
        Customise how cards feel during a session. Changes apply from the next session you start.
      </p>
      <Sliders {...props} rows={reviewSliders} />
      <SwitchRow
        {...props}
        field="burySiblings"
        label="Bury sibling cards"
        hint="Optional anti-spoiler burying for reviewed sibling cards"
      />
      <Note>
        When this is on, reviewed cards cut from the same extract can hide mature siblings for the
        rest of the study day. New sibling cards stay available, so a batch of Alt+Z clozes can all
        enter the queue. You can also bury the current card manually with ⟦b⟧.
      </Note>
      <SwitchRow
        {...props}
        field="showCardStats"
        label="Show card stats"
        hint="Stability, difficulty, reps, lapses below each card"
      />
      <SwitchRow
        {...props}
        field="centerReviewActions"
        label="Center review buttons"
        hint="On: centred answer bars · Off: a left-aligned toolbar"
      />
      <SwitchRow
        {...props}
        field="showProgressCounter"
        label="Show progress counter"
        hint="Cards reviewed so far in topbar"
      />
    </div>
  );
}

const BALANCE_NOTES: Record<string, (s: SectionProps["settings"]) => string> = {
  dailyTopicLimit: (s) =>
    `0 = unlimited. Topics = everything you read/watch (articles, videos, PDFs, extracts). With balancing on, the day's top-priority topics stay today and the rest move forward, ~${s.dailyTopicLimit > 0 ? s.dailyTopicLimit : "N"} per day.`,
  dailyItemLimit: () =>
    "0 = unlimited. Cards = recall items (Q/A, cloze, occlusion, slider). Balancing spreads new-card introductions around existing FSRS reviews; review cards keep their FSRS due dates.",
  dailyNewItemLimit: () =>
    "0 = off. When set, caps how many brand-new (never-reviewed) cards are served per day, so a batch import can't crowd out your existing reviews.",
  itemsPerTopic: () =>
    "Automatic keeps both reading and recall moving while both are due: at most 2 topics or 5 cards in a row. Set N to allow up to N topics before making room for a card. This does nothing when only topics or only cards remain.",
};

export function BalanceSection(props: SectionProps) {
  const { settings: s, onUpdate } = props;
  return (
    <div className="settings-section-body">
      <p className="settings-intro">
        Queue control. Set separate daily targets per type; with balancing on, adjustable topics and
        new-card introductions are<strong> distributed across upcoming days</strong> using remaining
        target capacity. Genuine FSRS reviews keep their due dates, so scheduled card load can
        legitimately exceed the card target. Manual tools live on the Review screen.
      </p>
      <SettingRow
        label="Next day starts at"
        hint={`${s.dayStartHour}:00 — daily counters & caps reset then`}
      >
        <CommittedNumberField
          label="Next day starts at"
          min={0}
          max={23}
          value={s.dayStartHour}
          commit={commitDayStart}
          onChange={(v) => void onUpdate("dayStartHour", v)}
        />
      </SettingRow>
      <Note>
        Reviews before this hour count toward the previous day. Set 0 to roll over at midnight.
      </Note>
      <SwitchRow
        {...props}
        field="loadBalance"
        label="Even-out balancing"
        hint="Auto-distribute the backlog across days when you open Review, honouring the limits below"
      />
      <SwitchRow
        {...props}
        field="randomDispersal"
        label="Random dispersal"
        hint="Scatter items randomly across days (on) vs. fill each day in strict order (off)"
      />
      <Note>
        On (recommended): each item lands on a weighted-random pick among the next few days that
        still have capacity, with a random time, so reps don't clump at day boundaries. Off:
        deterministic, fills today first, then tomorrow, in strict priority order. Both use the
        remaining target capacity for adjustable work; fixed FSRS reviews may already exceed it.
      </Note>
      {balanceSliders.map((row) => (
        <div key={row.field}>
          <Sliders {...props} rows={[row]} />
          <Note>{BALANCE_NOTES[row.field]?.(s)}</Note>
        </div>
      ))}
    </div>
  );
}

export function LeakSection(props: SectionProps) {
  const [threshold, ...weak] = leakSliders as [SliderSpec, ...SliderSpec[]];
  return (
    <div className="settings-section-body">
      <p className="settings-intro">
        Turns review patterns into focused practice. Cards missed repeatedly can auto-suspend so you
        rewrite them instead of re-drilling broken wording; the weakest tags surface for a combined
        drill on the Study and Mastery screens.
      </p>
      <Sliders {...props} rows={[threshold]} />
      <Note>
        0 = off. When a card has been forgotten (graded Again from review) this many times, it's
        suspended so it stops crowding your queue — a notice in Study lets you edit it or keep it
        active. Suspending is not a review: it never changes the card's schedule or touches your
        review history.
      </Note>
      <Sliders {...props} rows={weak} />
      <Note>
        "Drill my weak areas" gathers every card of the tags whose clean-recall accuracy is below
        this threshold, once they have at least the minimum number of reviews.
      </Note>
    </div>
  );
}

export function IncrementalSection(props: SectionProps) {
  const { settings: s, onUpdate } = props;
  return (
    <div className="settings-section-body">
      <p className="settings-intro">
        Topics use <strong>Algorithm A</strong>: each pass multiplies the interval by the topic's
        A-Factor (I(n+1) = I(n) × A-Factor). Choosing an interval in the review bar adjusts the
        A-Factor. Priority decides which eligible topic comes first; it has no effect on interval
        growth.
      </p>
      <SettingRow
        label="New-topic A-Factor (centre)"
        hint={`${s.irInitialAFactor.toFixed(1)}× — middle of the random band`}
      >
        <SettingSlider
          label="New-topic A-Factor (centre)"
          min={1.1}
          max={9}
          step={0.1}
          value={s.irInitialAFactor}
          onChange={(v) => void onUpdate("irInitialAFactor", v)}
        />
      </SettingRow>
      <SettingRow
        label="A-Factor randomness"
        hint={spreadHint(s.irInitialAFactor, s.irAFactorSpread)}
      >
        <SettingSlider
          label="A-Factor randomness"
          min={0}
          max={1}
          step={0.05}
          value={s.irAFactorSpread}
          onChange={(v) => void onUpdate("irAFactorSpread", v)}
        />
      </SettingRow>
      <Note>
        Lower centre = topics resurface faster (more passes, extract more). Higher = they space out
        more aggressively. The default is a low<strong> 1.2×</strong> so reading material comes back
        often while you're processing it. <strong>Randomness</strong> gives every new topic a
        slightly different A-Factor drawn from a band around the centre so a batch import doesn't
        grow in lockstep — e.g. centre 1.2 with ±0.1 lands each topic in 1.1–1.3. Set randomness to
        0 to make every new topic identical. Existing topics keep their current A-Factor; only newly
        created topics use these.
      </Note>
    </div>
  );
}
