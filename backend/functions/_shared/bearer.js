// The token of an "Authorization: Bearer <token>" header, or null.
export function bearerToken(request) {
  const header = (request.headers.get('Authorization') || '').trim();
  return /^Bearer\s+(\S+)$/i.exec(header)?.[1] ?? null;
}
