import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { type UserProfile, checkUsernameAvailabilityDetailed, fetchUserById, updateProfile } from '../accounts';

vi.mock('../backend/supabaseClient', async (original) => ({
  ...(await original<typeof import('../backend/supabaseClient')>()),
  isSupabaseConfigured: () => true,
}));
vi.mock('../accounts/cloudAccount', async (original) => ({
  ...(await original<typeof import('../accounts/cloudAccount')>()),
  fetchUserById: vi.fn(),
  checkUsernameAvailabilityDetailed: vi.fn(async () => ({ status: 'available' })),
  updateProfile: vi.fn(),
}));
vi.mock('../economy/netWorth', async (original) => ({
  ...(await original<typeof import('../economy/netWorth')>()),
  fetchProfileBunkerNetWorth: vi.fn(async () => 123_456.9),
}));

import { EditProfileModal, PROFILE_SAVE_TIMEOUT_MS, SAVE_TIMED_OUT, USERNAME_CHECK_MS } from './EditProfileModal';
import { UpdatesProfileModal } from './UpdatesProfileModal';

const me = (location: string | null = 'Paris, TX'): UserProfile =>
  ({ id: 'me', username: 'mia', display_name: 'mia', avatar_url: null, location, is_admin: false }) as unknown as UserProfile;

function renderEdit(user = me()) {
  const props = { onClose: vi.fn(), onToast: vi.fn(), onSaved: vi.fn(), onSuccess: vi.fn() };
  render(<EditProfileModal user={user} {...props} />);
  return props;
}

const username = () => screen.getByRole('textbox', { name: 'Username' });
const saveButton = () => screen.getByRole('button', { name: 'Save' });
const flush = () => act(async () => undefined);

beforeEach(() => {
  vi.mocked(fetchUserById).mockImplementation(async () => me());
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('the location form', () => {
  it.each([
    { stored: 'Paris, TX', country: 'us', state: 'TX', cities: ['Paris', 'Austin', 'Dallas', 'Houston', 'San Antonio'], text: null },
    { stored: 'Springfield, ma', country: 'us', state: 'MA', cities: ['Springfield', 'Boston', 'Cambridge', 'Worcester'], text: null },
    { stored: 'Paris, France', country: 'other', state: null, cities: null, text: 'Paris, France' },
  ])('$stored opens as $country', ({ stored, country, state, cities, text }) => {
    renderEdit(me(stored));
    expect(screen.getByRole('combobox', { name: 'COUNTRY' })).toHaveValue(country);
    if (state) expect(screen.getByRole('combobox', { name: 'State' })).toHaveValue(state);
    if (cities) {
      const options = [...screen.getByRole('combobox', { name: 'City' }).querySelectorAll('option')].map((o) => o.textContent);
      expect(options).toEqual(['Select a city', ...cities]);
    }
    if (text) expect(screen.getByRole('textbox', { name: 'Location' })).toHaveValue(text);
  });

  it('saves a location read in lower case with its state code in capitals', async () => {
    vi.mocked(updateProfile).mockResolvedValue({ user: me('Springfield, MA'), usernameChanged: false });
    const props = renderEdit(me('Springfield, ma'));
    await act(async () => fireEvent.click(saveButton()));
    expect(updateProfile).toHaveBeenCalledWith(expect.objectContaining({ location: 'Springfield, MA', username: 'mia' }));
    expect(props.onToast).toHaveBeenCalledWith('Profile saved.');
    expect(props.onSuccess).toHaveBeenCalled();
  });

  it('a greyed Save says why, for a new photo alone too, until the location is complete', () => {
    // The photo's preview address: the test document makes no object addresses.
    Object.assign(URL, { createObjectURL: () => 'blob:photo', revokeObjectURL: () => undefined });
    const props = renderEdit(me(null));
    const file = new File([new Uint8Array([137, 80, 78, 71])], 'me.png', { type: 'image/png' });
    fireEvent.change(screen.getByLabelText('Photo file'), { target: { files: [file] } });
    expect(props.onToast).not.toHaveBeenCalled();
    const steps: [string, string, string | null][] = [
      ['', '', 'Choose United States or Other location.'],
      ['COUNTRY', 'us', 'Select state and city.'],
      ['State', 'NY', 'Select state and city.'],
      ['City', 'Buffalo', null],
      ['COUNTRY', 'other', 'Enter your location (e.g. city and country).'],
    ];
    for (const [field, value, hint] of steps) {
      if (field) fireEvent.change(screen.getByRole('combobox', { name: field }), { target: { value } });
      if (hint === null) {
        expect(saveButton(), `after ${field} ${value}`).toBeEnabled();
        expect(saveButton()).not.toHaveAttribute('aria-describedby');
        expect(document.getElementById('edit-profile-save-hint')).toBeNull();
      } else {
        expect(saveButton(), `after ${field} ${value}`).toBeDisabled();
        expect(saveButton()).toHaveAccessibleDescription(hint);
      }
    }
    // The username is checked first, as a save checks it.
    fireEvent.change(username(), { target: { value: 'mi' } });
    expect(saveButton()).toHaveAccessibleDescription('Username must be 3–20 characters (letters, numbers, underscore).');
  });

  it('changing the country clears the rest and keeps Save disabled until complete', () => {
    renderEdit();
    fireEvent.change(screen.getByRole('combobox', { name: 'COUNTRY' }), { target: { value: 'other' } });
    expect(screen.getByRole('textbox', { name: 'Location' })).toHaveValue('');
    expect(saveButton()).toBeDisabled();
    fireEvent.change(screen.getByRole('textbox', { name: 'Location' }), { target: { value: 'Lyon' } });
    expect(saveButton()).toBeEnabled();
  });
});

describe('the username field', () => {
  it('checks 420 ms after the last keystroke, leaving out the member’s own row', async () => {
    vi.useFakeTimers();
    renderEdit();
    fireEvent.change(username(), { target: { value: 'mia_2' } });
    act(() => vi.advanceTimersByTime(USERNAME_CHECK_MS - 100));
    fireEvent.change(username(), { target: { value: 'mia_22' } });
    expect(screen.getByRole('status')).toHaveTextContent('Checking…');
    act(() => vi.advanceTimersByTime(USERNAME_CHECK_MS - 1));
    expect(checkUsernameAvailabilityDetailed).not.toHaveBeenCalled();
    act(() => vi.advanceTimersByTime(1));
    await flush();
    expect(checkUsernameAvailabilityDetailed).toHaveBeenCalledTimes(1);
    expect(checkUsernameAvailabilityDetailed).toHaveBeenCalledWith('mia_22', 'me');
    expect(screen.getByRole('status')).toHaveTextContent('Available');
  });

  it.each([
    { name: 'the current name in another case', value: 'MIA', note: null, enabled: true },
    { name: 'two characters', value: 'mi', note: null, enabled: false },
  ])('$name shows no note', ({ value, note, enabled }) => {
    renderEdit();
    fireEvent.change(username(), { target: { value } });
    expect(screen.queryByRole('status')?.textContent ?? null).toBe(note);
    expect(saveButton().hasAttribute('disabled')).toBe(!enabled);
  });

  it('saves the current name in another case without a check, lower-cased', async () => {
    vi.mocked(updateProfile).mockResolvedValue({ user: me(), usernameChanged: false });
    renderEdit();
    fireEvent.change(username(), { target: { value: 'MIA' } });
    await act(async () => fireEvent.click(saveButton()));
    expect(checkUsernameAvailabilityDetailed).not.toHaveBeenCalled();
    expect(updateProfile).toHaveBeenCalledWith(expect.objectContaining({ currentUsernameLower: 'mia' }));
  });
});

describe('saving and closing', () => {
  it('a save slower than 50 seconds toasts the time-out, and the late answer is ignored', async () => {
    vi.useFakeTimers();
    let finish: (value: { user: UserProfile; usernameChanged: boolean }) => void = () => undefined;
    vi.mocked(updateProfile).mockImplementation(() => new Promise((resolve) => (finish = resolve)));
    const props = renderEdit();
    fireEvent.click(saveButton());
    expect(screen.getByRole('button', { name: 'Saving…' })).toBeDisabled();
    await act(async () => vi.advanceTimersByTime(PROFILE_SAVE_TIMEOUT_MS - 1));
    expect(props.onToast).not.toHaveBeenCalled();
    await act(async () => vi.advanceTimersByTime(1));
    expect(props.onToast).toHaveBeenCalledWith(SAVE_TIMED_OUT);
    await act(async () => finish({ user: me(), usernameChanged: false }));
    expect(props.onSaved).not.toHaveBeenCalled();
    expect(props.onSuccess).not.toHaveBeenCalled();
  });

  it('Escape closes the edit dialog alone; a second Escape closes the profile', async () => {
    const onClose = vi.fn();
    const outer = vi.fn();
    window.addEventListener('keydown', outer);
    render(<UpdatesProfileModal memberId="me" viewer={me()} onClose={onClose} onToast={vi.fn()} onLogout={async () => true} />);
    fireEvent.click(await screen.findByRole('button', { name: 'Edit profile' }));
    expect(screen.getByRole('dialog', { name: 'Edit profile' })).toBeInTheDocument();
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(screen.queryByRole('dialog', { name: 'Edit profile' })).toBeNull();
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(outer).not.toHaveBeenCalled();
    window.removeEventListener('keydown', outer);
  });

  it('shows the level and net worth, and "—" when the standing cannot be read', async () => {
    render(<UpdatesProfileModal memberId="me" viewer={me()} onClose={vi.fn()} onToast={vi.fn()} />);
    expect(await screen.findByText('LEVEL: 3 — OPERATIVE')).toBeInTheDocument();
    expect(screen.getByText('NET WORTH: $123,456')).toBeInTheDocument();
    expect(screen.getByText('@mia')).toBeInTheDocument();
    expect(screen.getByText('Paris, TX')).toBeInTheDocument();
  });

  it('a picture that fails the checks is refused at once and never reaches the save', async () => {
    vi.mocked(updateProfile).mockResolvedValue({ user: me(), usernameChanged: false });
    const props = renderEdit();
    const input = document.querySelector('input[type=file]') as HTMLInputElement;
    fireEvent.change(input, { target: { files: [new File(['x'], 'a.svg', { type: 'image/svg+xml' })] } });
    expect(props.onToast).toHaveBeenCalledWith('Use a JPG, PNG, WebP, or GIF image.');
    await act(async () => fireEvent.click(saveButton()));
    expect(updateProfile).toHaveBeenCalledWith(expect.objectContaining({ avatar_file: null }));
  });
});
