export * from "./appearance";
export * from "./load";
export * from "./model";
export * from "./useSettings";
