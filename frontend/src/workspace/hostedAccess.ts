// What the hosted workspace stores need from the page: whether a backend is configured, the
// client, and the signed-in member's user id. Injected so that the stores run against a fake.
import type { SupabaseClient } from '@supabase/supabase-js';
import { getCurrentUserId } from '../accounts';
import { getSupabaseClient, isSupabaseConfigured } from '../backend';

export interface HostedAccess {
  configured(): boolean;
  client(): SupabaseClient;
  /** The signed-in member's `users` id, or null; read afresh on every call. */
  currentUserId(): Promise<string | null>;
}

export const hostedAccess: HostedAccess = {
  configured: isSupabaseConfigured,
  client: getSupabaseClient,
  currentUserId: getCurrentUserId,
};

export interface BackendError {
  code?: string;
  message?: string;
}

export function errorMessage(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (typeof error === 'object' && error !== null && typeof (error as BackendError).message === 'string') {
    return (error as BackendError).message as string;
  }
  return String(error);
}

/** The backend's timestamps as the page's ISO-8601 UTC texts with milliseconds. */
export function isoText(value: unknown): string {
  if (typeof value !== 'string' || value === '') return '';
  const time = Date.parse(value);
  return Number.isNaN(time) ? value : new Date(time).toISOString();
}

export const nowIso = (): string => new Date().toISOString();
