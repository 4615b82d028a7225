// Hosted entry point: the handler is the same module the local gateway runs.
import handler from './handler.js';

Deno.serve(handler);
