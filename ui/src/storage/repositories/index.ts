export * from "./common";
export * from "./items";
export * from "./mediaRows";
export * from "./sources";
export * from "./tags";
export * from "./templates";
export * from "./topics";
export * from "./treeMoves";
