// Where the shell, the study screen and the readers offer handlers for the
// semantic commands while they are on screen, and the rule that picks the
// handler for an id: the newest registration whose surface is absent or the
// one in front. Registrants call registerSemanticCommandHandlers themselves
// and call the returned function when they leave the screen.

import { getSemanticCommandScope, type SemanticSurface } from "../contracts/semanticSurface";
import { SEMANTIC_COMMAND_CATALOGUE } from "./catalogue";

export type HandlerState = "active" | "inactive" | null;

export interface SemanticCommandHandler {
  id: string;
  execute: () => unknown;
  state?: () => HandlerState;
  isAvailable?: () => boolean;
}

export interface RegistrationOptions {
  surface?: Exclude<SemanticSurface, null>;
}

export interface Registration {
  token: symbol;
  handler: SemanticCommandHandler;
  surface: Exclude<SemanticSurface, null> | undefined;
}

export type CommandStatusMap = Record<string, { available: boolean; state: HandlerState }>;

const registrations = new Map<string, Registration[]>();
const registryListeners = new Set<() => void>();

/** Calls every registry listener (registration, surface change, a run). */
export function notifySemanticRegistry(): void {
  for (const listener of [...registryListeners]) listener();
}

// A change of the surface in front reaches the registry's listeners.
getSemanticCommandScope().listeners.add(notifySemanticRegistry);

function checkSurface(
  handlers: readonly SemanticCommandHandler[],
  surface: string | undefined,
): void {
  const owned = handlers.find(
    (h) => (h.id.startsWith("reader.") || h.id.startsWith("review.")) && !surface,
  );
  if (owned) throw new Error(`Semantic command ${owned.id} must declare an owning surface`);
  const review = handlers.find((h) => h.id.startsWith("review.") && surface !== "review");
  if (review) throw new Error(`Semantic command ${review.id} must belong to the review surface`);
  const global = handlers.find((h) => h.id.startsWith("global.") && surface !== undefined);
  if (global) throw new Error(`Semantic command ${global.id} must remain global`);
}

export function registerSemanticCommandHandlers(
  handlers: readonly SemanticCommandHandler[],
  options: RegistrationOptions = {},
): () => void {
  checkSurface(handlers, options.surface);
  const added: Registration[] = handlers.map((handler) => ({
    token: Symbol(handler.id),
    handler,
    surface: options.surface,
  }));
  for (const registration of added) {
    const list = registrations.get(registration.handler.id) ?? [];
    list.push(registration);
    registrations.set(registration.handler.id, list);
  }
  notifySemanticRegistry();
  let removed = false;
  return () => {
    if (removed) return;
    removed = true;
    for (const registration of added) {
      const id = registration.handler.id;
      const list = (registrations.get(id) ?? []).filter((r) => r.token !== registration.token);
      if (list.length === 0) registrations.delete(id);
      else registrations.set(id, list);
    }
    notifySemanticRegistry();
  };
}

export function resolveSemanticHandler(id: string): Registration | undefined {
  const active = getSemanticCommandScope().activeSurface;
  const list = registrations.get(id) ?? [];
  for (let i = list.length - 1; i >= 0; i--) {
    const registration = list[i];
    if (!registration) continue;
    if (registration.surface !== undefined && registration.surface !== active) continue;
    const available = registration.handler.isAvailable?.() ?? true;
    return available ? registration : undefined;
  }
  return undefined;
}

export function collectSemanticCommandStatuses(): CommandStatusMap {
  const out: CommandStatusMap = {};
  for (const { id } of SEMANTIC_COMMAND_CATALOGUE) {
    const registration = resolveSemanticHandler(id);
    out[id] = {
      available: registration !== undefined,
      state: registration?.handler.state?.() ?? null,
    };
  }
  return out;
}

export function subscribeSemanticRegistry(listener: () => void): () => void {
  registryListeners.add(listener);
  return () => {
    registryListeners.delete(listener);
  };
}
