// The Stream Deck module, loaded on demand by the shell and by every surface
// that registers handlers: the catalogue, the registry, execution and the
// bridge runtime.

export {
  catalogueByCategory,
  findSemanticCommand,
  SEMANTIC_COMMAND_CATALOGUE,
  type SemanticCommandDescriptor,
  type SemanticCommandId,
  STREAM_DECK_PROTOCOL_VERSION,
  streamDeckCommandEvent,
  streamDeckStatusEvent,
} from "./catalogue";
export {
  type BridgeCommandRequest,
  type BridgeResponse,
  executeSemanticCommand,
  respondOnceToBridgeRequest,
} from "./execution";
export {
  type CommandStatusMap,
  collectSemanticCommandStatuses,
  type HandlerState,
  registerSemanticCommandHandlers,
  resolveSemanticHandler,
  type SemanticCommandHandler,
  subscribeSemanticRegistry,
} from "./registry";
export {
  type BridgeStatus,
  getStreamDeckBridgeStatus,
  reconnectStreamDeckBridge,
  startStreamDeckBridge,
} from "./runtime";
