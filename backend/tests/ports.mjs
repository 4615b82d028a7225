// Ports for the tests that start stand-ins of their own.
import { execFileSync } from 'node:child_process';

const ASK = "const s=require('net').createServer();s.listen(0,'127.0.0.1',()=>{console.log(s.address().port);s.close()})";

/** A port the system has just handed out and released: unlike a random pick, never one that
 * another program or an outgoing connection holds. Synchronous, as the stand-in starts are. */
export function freePort() {
  return Number(execFileSync(process.execPath, ['-e', ASK]).toString().trim());
}
