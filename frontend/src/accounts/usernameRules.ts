import { buildSettings } from '../backend';

export const USERNAME_PATTERN = /^[A-Za-z0-9_]{3,20}$/;
export const USERNAME_RULE_MESSAGE = 'Username must be 3–20 characters (letters, numbers, underscore).';
export const PASSWORD_MIN_LENGTH = 8;
export const AVATAR_MAX_BYTES = 10_485_760;
export const AVATAR_TYPES = ['image/jpeg', 'image/png', 'image/gif', 'image/webp'];

export function normalizeUsername(username: string): string {
  return username.trim().toLowerCase();
}

function emailDomain(): string {
  return buildSettings.AUTH_EMAIL_DOMAIN.trim().toLowerCase();
}

export function usernameToZorvaEmail(username: string): string {
  return `${normalizeUsername(username)}@${emailDomain()}`;
}

export function authEmailLocalPart(address: string | null | undefined): string | null {
  if (!address) return null;
  const suffix = `@${emailDomain()}`;
  const email = address.trim().toLowerCase();
  if (!email.endsWith(suffix)) return null;
  const local = email.slice(0, -suffix.length);
  return local || null;
}

export function validateAvatarFile(file: { type: string; size: number }): string | null {
  if (!AVATAR_TYPES.includes(file.type)) return 'Use a JPG, PNG, WebP, or GIF image.';
  if (file.size > AVATAR_MAX_BYTES) return 'Image must be 10MB or smaller.';
  return null;
}

export function avatarExtension(type: string): string {
  return type === 'image/png' ? 'png' : type === 'image/gif' ? 'gif' : type === 'image/webp' ? 'webp' : 'jpg';
}
