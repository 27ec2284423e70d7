// Settings > AI & OCR: the OpenRouter key (kept in the system keyring by the
// host), the OCR quality tiers and, under Advanced, tier models, the model
// browser with prices and privacy badges, favourites and the API address.

import { useState } from "react";
import type { SectionProps } from "../../contracts/settingsSections";
import { failureText } from "../../platform";
import {
  attachModelPrivacy,
  filterModelsByGroup,
  MODEL_GROUPS,
  type ModelGroup,
  modelDisplayName,
  modelPriceLabel,
  modelPrivacyBadge,
  modelPrivacyDetail,
  type VisionModel,
} from "./modelCatalog";
import {
  BUILT_IN_OCR_TIERS,
  ocrModelOrDefault,
  ocrTiers,
  saveFavorites,
  saveOcrModel,
  saveQualityTier,
  saveTierOverrides,
  storedFavorites,
  storedOcrModel,
  storedTierOverrides,
  type TierOverrides,
} from "./ocrChoices";
import {
  listVisionModels,
  listZdrEndpoints,
  openRouterErrorMessage,
  testOpenRouterKey,
} from "./openRouter";
import { checkApiBase, INVALID_API_BASE, saveApiBase, storedApiBase } from "./openRouterBase";
import { deleteOpenRouterKey, readOpenRouterKey, saveOpenRouterKey } from "./openRouterKey";

export default function AiOcrSection({ flash }: SectionProps) {
  const [keyText, setKeyText] = useState("");
  const [testing, setTesting] = useState(false);
  const [model, setModel] = useState(storedOcrModel());
  const [savedModel, setSavedModel] = useState(storedOcrModel());
  const [overrides, setOverrides] = useState<TierOverrides>(storedTierOverrides());
  const [tierDraft, setTierDraft] = useState<TierOverrides>(storedTierOverrides());
  const [favorites, setFavorites] = useState<string[]>(storedFavorites());
  const [models, setModels] = useState<VisionModel[]>([]);
  const [group, setGroup] = useState<ModelGroup>("cheap");
  const [apiBase, setApiBase] = useState(storedApiBase());
  const tiers = ocrTiers(overrides);
  const currentTier = tiers.find((t) => t.model === savedModel) ?? null;

  const keyForRequest = async () => keyText.trim() || (await readOpenRouterKey());

  const chooseModel = (id: string, message?: string) => {
    const chosen = ocrModelOrDefault(id);
    saveOcrModel(chosen);
    setSavedModel(chosen);
    setModel(chosen);
    const tier = tiers.find((t) => t.model === chosen);
    if (tier) saveQualityTier(tier.id);
    if (message) flash(message);
  };

  const save = async () => {
    try {
      if (keyText.trim()) await saveOpenRouterKey(keyText);
      setKeyText("");
      chooseModel(model);
      flash("AI & OCR settings saved");
    } catch (error) {
      flash(failureText(error));
    }
  };

  const clear = async () => {
    try {
      await deleteOpenRouterKey();
      setKeyText("");
      flash("OpenRouter key cleared");
    } catch (error) {
      flash(failureText(error));
    }
  };

  const test = async () => {
    setTesting(true);
    try {
      const apiKey = await keyForRequest();
      if (!apiKey) {
        flash("Paste an OpenRouter API key first.");
        return;
      }
      const { modelCount } = await testOpenRouterKey({ apiKey });
      flash(
        modelCount > 0
          ? "OpenRouter key works and vision models are reachable."
          : "OpenRouter key works, but no vision models were returned.",
      );
    } catch (error) {
      flash(`OpenRouter test failed: ${openRouterErrorMessage(error)}`);
    } finally {
      setTesting(false);
    }
  };

  const refresh = async () => {
    try {
      const apiKey = await keyForRequest();
      if (!apiKey) {
        flash("Paste an OpenRouter API key first.");
        return;
      }
      const list = await listVisionModels({ apiKey });
      let withPrivacy = list;
      let privacyLoaded = true;
      try {
        withPrivacy = attachModelPrivacy(list, await listZdrEndpoints({ apiKey }));
      } catch {
        privacyLoaded = false;
      }
      setModels(withPrivacy);
      flash(
        list.length === 0
          ? "No OpenRouter vision models found."
          : `Loaded ${list.length} OpenRouter vision ${list.length === 1 ? "model" : "models"}${
              privacyLoaded ? " with privacy badges." : "; privacy badges unavailable."
            }`,
      );
    } catch (error) {
      flash(`Model refresh failed: ${openRouterErrorMessage(error)}`);
    }
  };

  const toggleFavorite = (id: string) => {
    const next = favorites.includes(id) ? favorites.filter((f) => f !== id) : [...favorites, id];
    saveFavorites(next);
    setFavorites(storedFavorites());
  };

  const shown = filterModelsByGroup(models, group, favorites);

  return (
    <div className="settings-section ai-ocr-section">
      <p className="muted">
        OCR is optional. It sends only the image or selected region you choose to OpenRouter with
        your own API key.
      </p>
      <p className="muted">
        Privacy badges use OpenRouter's current zero-data-retention endpoint list. OpenRouter says
        prompt and response retention on their side is opt-in, but provider policies can vary by
        endpoint.
      </p>

      <div className="setting-row">
        <div className="setting-label">
          <div>OpenRouter API key</div>
          <div className="setting-hint muted small">
            Kept in your system's credential store (keyring), never in the collection or the
            program's settings.
          </div>
        </div>
        <div className="setting-control">
          <input
            type="password"
            aria-label="OpenRouter API key"
            autoComplete="off"
            spellCheck={false}
            value={keyText}
            onChange={(e) => setKeyText(e.target.value)}
          />
          <button type="button" className="primary" onClick={() => void save()}>
            Save
          </button>
          <button type="button" disabled={testing} onClick={() => void test()}>
            {testing ? "Testing..." : "Test key"}
          </button>
          <button type="button" onClick={() => void clear()}>
            Clear
          </button>
        </div>
      </div>

      <h3>OCR quality</h3>
      <p className="muted small">Default starts cheap; rerun stronger only when needed</p>
      <div className="ocr-tier-cards">
        {tiers.map((tier) => (
          <button
            type="button"
            key={tier.id}
            className={`ocr-tier-card${currentTier?.id === tier.id ? " active" : ""}`}
            aria-pressed={currentTier?.id === tier.id}
            onClick={() => {
              saveQualityTier(tier.id);
              chooseModel(tier.model, `OCR quality set to ${tier.label}`);
            }}
          >
            <strong>
              {tier.label}
              {tier.id === "fast" ? " (Recommended)" : ""}
            </strong>
            <span className="small">{tier.description}</span>
            <span className="muted small">{modelDisplayName(tier.model)}</span>
          </button>
        ))}
      </div>
      {currentTier ? null : (
        <p className="muted small">Custom model active from Advanced: {savedModel}</p>
      )}

      <details className="ai-advanced">
        <summary>
          Advanced{" "}
          <span className="muted small">
            Manual model slugs, favorites, live price and privacy details
          </span>
        </summary>
        <h4>Model browser and manual override</h4>
        <p className="muted small">
          {currentTier ? `Current: ${currentTier.label}` : "Custom model"}
        </p>

        <details>
          <summary>Customize simple choices</summary>
          {BUILT_IN_OCR_TIERS.map((tier) => (
            <label key={tier.id} className="ocr-tier-edit">
              {tier.label}
              <input
                type="text"
                spellCheck={false}
                value={tierDraft[tier.id] ?? tier.model}
                onChange={(e) => setTierDraft({ ...tierDraft, [tier.id]: e.target.value })}
              />
              <span className="muted small">Default: {tier.model}</span>
              <button
                type="button"
                onClick={() => {
                  const next = { ...tierDraft };
                  delete next[tier.id];
                  setTierDraft(next);
                  saveTierOverrides(next);
                  setOverrides(storedTierOverrides());
                  flash("OCR quality default reset");
                }}
              >
                Reset
              </button>
            </label>
          ))}
          <button
            type="button"
            onClick={() => {
              saveTierOverrides(tierDraft);
              setOverrides(storedTierOverrides());
              flash("OCR quality defaults saved");
            }}
          >
            Save defaults
          </button>
        </details>

        <div className="ocr-model-field">
          <input
            type="text"
            aria-label="OCR model"
            list="ocr-model-suggestions"
            spellCheck={false}
            value={model}
            onChange={(e) => setModel(e.target.value)}
          />
          <datalist id="ocr-model-suggestions">
            {[
              ...new Set([...tiers.map((t) => t.model), ...favorites, ...models.map((m) => m.id)]),
            ].map((id) => (
              <option key={id} value={id} />
            ))}
          </datalist>
          <button
            type="button"
            onClick={() =>
              chooseModel(model, `OCR model set to ${modelDisplayName(ocrModelOrDefault(model))}`)
            }
          >
            Save model
          </button>
          <button type="button" onClick={() => void refresh()}>
            Refresh models
          </button>
        </div>

        <div className="ocr-model-groups" role="tablist">
          {MODEL_GROUPS.map((g) => (
            <button
              type="button"
              role="tab"
              key={g.id}
              aria-selected={group === g.id}
              onClick={() => setGroup(g.id)}
            >
              {g.label}
            </button>
          ))}
        </div>
        {models.length === 0 ? (
          <p className="muted small">Refresh the model list to browse cost-aware choices.</p>
        ) : shown.length === 0 ? (
          <p className="muted small">No models in this group yet.</p>
        ) : (
          <ul className="ocr-model-list">
            {shown.map((m) => (
              <li key={m.id}>
                <button
                  type="button"
                  className={m.id === savedModel ? "active" : undefined}
                  onClick={() => chooseModel(m.id, `OCR model set to ${m.name}`)}
                >
                  {m.name}
                </button>
                <span className="muted small"> {modelPriceLabel(m)} </span>
                <span className="ocr-privacy-badge small" title={modelPrivacyDetail(m)}>
                  {modelPrivacyBadge(m)}
                </span>
                <button type="button" onClick={() => toggleFavorite(m.id)}>
                  {favorites.includes(m.id) ? "Remove favorite" : "Add favorite"}
                </button>
              </li>
            ))}
          </ul>
        )}

        <div className="setting-row">
          <div className="setting-label">
            <div>OpenRouter API address</div>
            <div className="setting-hint muted small">
              https, or http to 127.0.0.1, [::1] or localhost. Your key is sent only here.
            </div>
          </div>
          <div className="setting-control">
            <input
              type="text"
              aria-label="OpenRouter API address"
              spellCheck={false}
              value={apiBase}
              onChange={(e) => setApiBase(e.target.value)}
            />
            <button
              type="button"
              onClick={() => {
                if (!saveApiBase(apiBase)) {
                  flash(INVALID_API_BASE);
                  return;
                }
                setApiBase(storedApiBase());
                flash(`OpenRouter API address set to ${checkApiBase(storedApiBase())}`);
              }}
            >
              Save address
            </button>
          </div>
        </div>
      </details>
    </div>
  );
}
