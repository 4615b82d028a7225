// The catalogue fixture started by ../test (tests/fixtures/catalogue): its origins and control calls.
export const catalogueUrl = process.env.ZORVA_CATALOGUE_URL;
export const catalogueDataUrl = process.env.ZORVA_CATALOGUE_DATA_URL;
if (!catalogueUrl || !catalogueDataUrl) throw new Error('ZORVA_CATALOGUE_URL is not set: run the tests with backend/test');

export async function control(path, { method = 'GET', body } = {}) {
  const response = await fetch(`${catalogueUrl}/__fixture/${path}`, {
    method,
    headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const answer = await response.json();
  if (!response.ok) throw new Error(`fixture ${method} ${path}: ${JSON.stringify(answer)}`);
  return answer;
}

export const resetCatalogue = () => control('reset', { method: 'POST' });
export const catalogueEvents = () => control('events');
export const recordedRequests = (path) => control(`requests${path ? `?path=${encodeURIComponent(path)}` : ''}`);
export const clearRequests = () => control('requests', { method: 'DELETE' });
export const addFault = (fault) => control('faults', { method: 'POST', body: fault });
export const clearFaults = () => control('faults', { method: 'DELETE' });
export const patchCatalogue = (patch) => control('patch', { method: 'POST', body: patch });
// A new catalogue event of one binary market at 0.5 / 0.5, so settling it touches no other test: the
// event's id and its market's, as a stake names them.
export async function newLine() {
  const [{ event }] = await patchCatalogue({ op: 'newEvent' });
  return { eventId: String(event.id), marketId: String(event.markets[0].id) };
}
export const generateEvents = (count, marketsPerEvent) =>
  control('generate', { method: 'POST', body: { count, ...(marketsPerEvent ? { marketsPerEvent } : {}) } });

export async function getJson(base, pathAndQuery, headers = {}) {
  const response = await fetch(`${base}${pathAndQuery}`, { headers: { Accept: 'application/json', ...headers } });
  const text = await response.text();
  let body = null;
  try { body = JSON.parse(text); } catch { body = text; }
  return { status: response.status, headers: response.headers, body };
}
