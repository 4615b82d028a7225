import { useCallback, useEffect, useRef, useState } from 'react';
import { isSupabaseConfigured } from '../backend';
import { backendMessage } from './shared';
import { fetchAdminUsersDirectory, type DirectoryRow } from './staff';

const dateOf = (value: string | null, options: Intl.DateTimeFormatOptions) => {
  if (!value) return '—';
  const at = new Date(value);
  return Number.isNaN(at.getTime()) ? '—' : at.toLocaleString(undefined, options);
};

/** Every member's username, location, join date and last sign-in, for staff. */
export function AdminUsersPanel({ onToast }: { onToast?: (text: string) => void }) {
  const [rows, setRows] = useState<DirectoryRow[] | null>(null);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const sequence = useRef(0);
  const toastRef = useRef(onToast);
  toastRef.current = onToast;

  const load = useCallback(() => {
    const mine = ++sequence.current;
    setLoading(true);
    setError(null);
    fetchAdminUsersDirectory().then(
      (answer) => {
        if (mine !== sequence.current) return;
        setRows(answer);
        setLoading(false);
      },
      (failure) => {
        if (mine !== sequence.current) return;
        const message = backendMessage(failure) || 'Could not load users.';
        setRows(null);
        setError(message);
        setLoading(false);
        toastRef.current?.(message);
      },
    );
  }, []);

  useEffect(() => {
    if (isSupabaseConfigured()) load();
    return () => {
      sequence.current += 1;
    };
  }, [load]);

  if (!isSupabaseConfigured()) return <p className="admin-users__note">Connect Supabase to load the user directory.</p>;

  return (
    <div className="admin-users">
      <div className="admin-users__bar">
        <p className="admin-users__lead">All registered profiles (username, location, date joined, last sign in).</p>
        <button type="button" className="btn" disabled={loading} onClick={load}>
          {loading ? 'Loading…' : 'Refresh'}
        </button>
        {rows && !error && (
          <span className="admin-users__count mono">
            {rows.length} {rows.length === 1 ? 'user' : 'users'}
          </span>
        )}
      </div>
      {error ? (
        <p className="admin-users__error" role="alert">
          {error}
        </p>
      ) : rows && rows.length === 0 ? (
        <p className="admin-users__note">No users found.</p>
      ) : rows ? (
        <div className="admin-users__table-box">
          <table className="admin-users__table">
            <thead>
              <tr>
                <th>Username</th>
                <th>Location</th>
                <th>Date joined</th>
                <th>Last sign in at</th>
              </tr>
            </thead>
            <tbody>
              {rows.map((row, index) => (
                <tr key={index}>
                  <td>{row.username || '—'}</td>
                  <td>{row.location || '—'}</td>
                  <td>{dateOf(row.created_at, { year: 'numeric', month: 'short', day: 'numeric' })}</td>
                  <td>Last sign in at {dateOf(row.last_sign_in_at, { dateStyle: 'medium', timeStyle: 'short' })}</td>
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      ) : null}
    </div>
  );
}
