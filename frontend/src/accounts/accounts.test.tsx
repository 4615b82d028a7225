import { act, fireEvent, render, renderHook, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { FAKE_ANON_KEY, useBuildSettings } from '../test/settings';
import { withTimeout } from '../backend';
import { LogInScreen } from './LogInScreen';
import { SignUpScreen } from './SignUpScreen';
import { WelcomeScreen } from './WelcomeScreen';
import { signUpPrecheck } from './authFlows';
import { mapUserRow, type UsernameAvailability } from './cloudAccount';
import { USERNAME_CHECK_DELAY_MS, useUsernameCheck } from './useUsernameCheck';
import { authEmailLocalPart, avatarExtension, usernameToZorvaEmail, validateAvatarFile } from './usernameRules';

const configure = () => useBuildSettings({ SUPABASE_URL: 'http://127.0.0.1:1', SUPABASE_ANON_KEY: FAKE_ANON_KEY, AUTH_EMAIL_DOMAIN: 'users.zorva.invalid' });

afterEach(() => vi.useRealTimers());

describe('username and picture rules', () => {
  it('builds and reads the synthetic sign-in address', () => {
    useBuildSettings({ AUTH_EMAIL_DOMAIN: 'users.zorva.invalid' });
    expect(usernameToZorvaEmail('  Trader_7 ')).toBe('trader_7@users.zorva.invalid');
    expect(authEmailLocalPart(' Desk_One@USERS.zorva.invalid ')).toBe('desk_one');
    expect(authEmailLocalPart('@users.zorva.invalid')).toBeNull();
    expect(authEmailLocalPart('desk@example.com')).toBeNull();
    expect(authEmailLocalPart(null)).toBeNull();
  });

  it.each([
    ['a PNG of exactly 10 MiB', 'image/png', 10_485_760, null],
    ['one byte more', 'image/png', 10_485_761, 'Image must be 10MB or smaller.'],
    ['a BMP of any size', 'image/bmp', 10, 'Use a JPG, PNG, WebP, or GIF image.'],
    ['a huge BMP (type first)', 'image/bmp', 99_999_999, 'Use a JPG, PNG, WebP, or GIF image.'],
  ])('%s', (_name, type, size, expected) => {
    expect(validateAvatarFile({ type, size })).toBe(expected);
  });

  it('names picture objects by type', () => {
    expect(avatarExtension('image/webp')).toBe('webp');
    expect(avatarExtension('image/png')).toBe('png');
    expect(avatarExtension('application/octet-stream')).toBe('jpg');
  });

  it('maps a profile row with its defaults', () => {
    expect(mapUserRow({ id: 'u', auth_user_id: ' ', workspace_path: '', username: 'zed', display_name: 'zed', location: '  ', follower_count: null, is_admin: 'true' })).toEqual({
      id: 'u',
      auth_user_id: null,
      workspace_path: 'Documents/ZORVA',
      display_name: 'zed',
      username: 'zed',
      avatar_url: null,
      location: null,
      follower_count: 0,
      following_count: 0,
      is_admin: false,
    });
  });

  it('withTimeout fails with the label and the bound', async () => {
    vi.useFakeTimers();
    const pending = withTimeout(new Promise(() => undefined), 14_000, 'auth.updateUser timed out');
    const check = expect(pending).rejects.toThrow('auth.updateUser timed out (14000ms)');
    await vi.advanceTimersByTimeAsync(14_000);
    await check;
    await expect(withTimeout(Promise.resolve(3), 10, 'x')).resolves.toBe(3);
  });
});

describe('live username check', () => {
  it('checks only the final text, 420 ms after the last edit', async () => {
    configure();
    vi.useFakeTimers();
    const check = vi.fn(async (): Promise<UsernameAvailability> => ({ status: 'available' }));
    const { result } = renderHook(() => useUsernameCheck(check));
    act(() => result.current.onChange('Ab'));
    expect(result.current.state).toEqual({ status: 'idle' });
    act(() => result.current.onChange('Ab!'));
    expect(result.current.state).toEqual({ status: 'invalid', message: 'Use 3–20 letters, numbers, or underscore only.' });
    act(() => result.current.onChange('Trader_'));
    await act(() => vi.advanceTimersByTimeAsync(300));
    act(() => result.current.onChange('Trader_7'));
    await act(() => vi.advanceTimersByTimeAsync(USERNAME_CHECK_DELAY_MS - 1));
    expect(check).not.toHaveBeenCalled();
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(check.mock.calls).toEqual([['trader_7']]);
    expect(result.current.state).toEqual({ status: 'available' });
  });

  it('drops an answer that arrives after a newer edit', async () => {
    configure();
    vi.useFakeTimers();
    let answer: (value: UsernameAvailability) => void = () => undefined;
    const check = vi.fn(() => new Promise<UsernameAvailability>((resolve) => (answer = resolve)));
    const { result } = renderHook(() => useUsernameCheck(check));
    act(() => result.current.onChange('first_name'));
    await act(() => vi.advanceTimersByTimeAsync(USERNAME_CHECK_DELAY_MS));
    expect(result.current.state.status).toBe('checking');
    act(() => result.current.onChange('ab'));
    await act(async () => answer({ status: 'taken' }));
    expect(result.current.state).toEqual({ status: 'idle' });
  });

  it.each([
    [{ status: 'taken' } as UsernameAvailability, { status: 'taken', message: 'That username is already taken.' }],
    [{ status: 'error', message: 'boom' } as UsernameAvailability, { status: 'error', message: 'boom' }],
    [{ status: 'unavailable_service' } as UsernameAvailability, { status: 'error', message: 'Could not reach Supabase to verify username.' }],
  ])('maps %j', async (reply, expected) => {
    configure();
    vi.useFakeTimers();
    const { result } = renderHook(() => useUsernameCheck(async () => reply));
    act(() => result.current.onChange('trader_7'));
    await act(() => vi.advanceTimersByTimeAsync(USERNAME_CHECK_DELAY_MS));
    expect(result.current.state).toEqual(expected);
  });

  it('without a backend says so at once', () => {
    useBuildSettings({ SUPABASE_URL: '' });
    const { result } = renderHook(() => useUsernameCheck(async () => ({ status: 'available' })));
    act(() => result.current.onChange('trader_7'));
    expect(result.current.state).toEqual({ status: 'unavailable', message: 'Username check unavailable — Supabase not configured.' });
  });
});

describe('sign-up checks before sending', () => {
  it.each([
    ['ab', 'password1', { status: 'idle' }, 'Username must be 3–20 characters (letters, numbers, underscore).'],
    ['trader_7', 'password1', { status: 'taken', message: 'That username is already taken.' }, 'That username is already taken.'],
    ['trader_7', 'password1', { status: 'checking' }, 'Please wait for the username check to finish.'],
    ['trader_7', '1234567', { status: 'available' }, 'Password must be at least 8 characters.'],
    ['trader_7', '12345678', { status: 'available' }, null],
  ] as const)('%s / %s / %j', (username, password, state, expected) => {
    configure();
    expect(signUpPrecheck(username, password, state as never)).toBe(expected);
  });

  it('without a backend refuses', () => {
    useBuildSettings({ SUPABASE_URL: '' });
    expect(signUpPrecheck('trader_7', '12345678', { status: 'idle' })).toBe('Supabase is not configured.');
  });
});

describe('the account screens\' tab order', () => {
  // The order of the markup is the order Tab follows: the window's buttons come after the screen's.
  const tabOrder = () => screen.getAllByRole('button').map((button) => button.getAttribute('aria-label') ?? button.textContent);
  it('reaches the screen\'s controls before the window\'s buttons', () => {
    const { unmount } = render(<WelcomeScreen onCreateAccount={() => undefined} onLogIn={() => undefined} />);
    expect(tabOrder()).toEqual(['Create Account', 'Log In', 'Minimize', 'Maximize', 'Close']);
    unmount();
    render(<LogInScreen onSuccess={() => undefined} onBack={() => undefined} logIn={async () => undefined} />);
    expect(tabOrder()).toEqual(['Log in', 'Back', 'Minimize', 'Maximize', 'Close']);
  });
});

describe('SignUpScreen', () => {
  it('opens with the keyboard in the username field', () => {
    configure();
    render(<SignUpScreen onSuccess={() => undefined} onBack={() => undefined} signUp={async () => undefined} checkUsername={async () => ({ status: 'available' })} />);
    expect(document.activeElement).toBe(screen.getByLabelText('Username'));
  });

  it('sends the form once the name is available and reports success', async () => {
    configure();
    const signUp = vi.fn(async () => undefined);
    const onSuccess = vi.fn();
    render(<SignUpScreen onSuccess={onSuccess} onBack={() => undefined} signUp={signUp} checkUsername={async () => ({ status: 'available' })} />);
    fireEvent.change(screen.getByLabelText('Username'), { target: { value: 'Trader_7' } });
    await screen.findByText('Username is available.', {}, { timeout: 2000 });
    fireEvent.change(screen.getByLabelText('Password (min 8 characters)'), { target: { value: '12345678' } });
    fireEvent.click(screen.getByRole('button', { name: 'Create Account' }));
    await vi.waitFor(() => expect(onSuccess).toHaveBeenCalled());
    expect(signUp).toHaveBeenCalledWith({ username: 'Trader_7', password: '12345678', photo: null });
  });

  it('a 7-character password never reaches the backend', async () => {
    configure();
    const signUp = vi.fn(async () => undefined);
    render(<SignUpScreen onSuccess={() => undefined} onBack={() => undefined} signUp={signUp} checkUsername={async () => ({ status: 'available' })} />);
    fireEvent.change(screen.getByLabelText('Username'), { target: { value: 'trader_7' } });
    await screen.findByText('Username is available.', {}, { timeout: 2000 });
    fireEvent.change(screen.getByLabelText('Password (min 8 characters)'), { target: { value: '1234567' } });
    fireEvent.submit(screen.getByRole('button', { name: 'Create Account' }).closest('form') as HTMLFormElement);
    expect(await screen.findByRole('alert')).toHaveTextContent('Password must be at least 8 characters.');
    expect(signUp).not.toHaveBeenCalled();
  });

  it.each([
    { field: 'Username', bad: 'ab', good: 'trader_7', shown: 'Username must be 3–20 characters (letters, numbers, underscore).', settled: 'Username is available.' },
    { field: 'Password (min 8 characters)', bad: '1234567', good: '12345678', shown: 'Password must be at least 8 characters.', settled: null },
  ])('drops the refusal once the $field is edited', async ({ field, bad, good, shown, settled }) => {
    configure();
    render(<SignUpScreen onSuccess={() => undefined} onBack={() => undefined} signUp={vi.fn()} checkUsername={async () => ({ status: 'available' })} />);
    const values: Record<string, string> = { Username: 'trader_7', 'Password (min 8 characters)': '12345678', [field]: bad };
    for (const [label, value] of Object.entries(values)) fireEvent.change(screen.getByLabelText(label), { target: { value } });
    if (field !== 'Username') await screen.findByText('Username is available.', {}, { timeout: 2000 });
    fireEvent.click(screen.getByRole('button', { name: 'Create Account' }));
    expect(await screen.findByRole('alert')).toHaveTextContent(shown);
    fireEvent.change(screen.getByLabelText(field), { target: { value: good } });
    if (settled) await screen.findByText(settled, {}, { timeout: 2000 });
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('refuses a picture of the wrong type and keeps the previous choice', async () => {
    configure();
    render(<SignUpScreen onSuccess={() => undefined} onBack={() => undefined} signUp={async () => undefined} />);
    const input = screen.getByTestId('avatar-input');
    fireEvent.change(input, { target: { files: [new File(['x'], 'a.bmp', { type: 'image/bmp' })] } });
    expect(await screen.findByRole('alert')).toHaveTextContent('Use a JPG, PNG, WebP, or GIF image.');
    expect(screen.getByRole('button', { name: 'Upload photo' })).toBeInTheDocument();
  });

  it('the preview keeps the silhouette until the picture has loaded, and when it cannot load', async () => {
    configure();
    render(<SignUpScreen onSuccess={() => undefined} onBack={() => undefined} signUp={async () => undefined} />);
    const avatar = screen.getByRole('button', { name: 'Choose profile photo' });
    const choose = () =>
      fireEvent.change(screen.getByTestId('avatar-input'), { target: { files: [new File(['png'], 'me.png', { type: 'image/png' })] } });
    const shown = () => {
      const picture = avatar.querySelector('img');
      return { picture: picture !== null && !picture.hidden, silhouette: avatar.querySelector('svg') !== null };
    };

    choose();
    const picture = await vi.waitFor(() => {
      const found = avatar.querySelector('img');
      expect(found?.getAttribute('src')).toMatch(/^data:image\/png;base64,/);
      return found as HTMLImageElement;
    });
    expect(shown()).toEqual({ picture: false, silhouette: true });
    fireEvent.load(picture);
    expect(shown()).toEqual({ picture: true, silhouette: false });

    choose();
    expect(shown()).toEqual({ picture: false, silhouette: true });
    const second = await vi.waitFor(() => {
      const found = avatar.querySelector('img');
      expect(found).not.toBeNull();
      return found as HTMLImageElement;
    });
    fireEvent.error(second);
    expect(shown()).toEqual({ picture: false, silhouette: true });
    expect(screen.getByRole('button', { name: 'Change photo' })).toBeInTheDocument();
  });

  it('shows the failure of the backend and stays', async () => {
    configure();
    render(
      <SignUpScreen
        onSuccess={() => undefined}
        onBack={() => undefined}
        signUp={async () => Promise.reject(new Error('User already registered'))}
        checkUsername={async () => ({ status: 'available' })}
      />,
    );
    fireEvent.change(screen.getByLabelText('Username'), { target: { value: 'trader_7' } });
    await screen.findByText('Username is available.', {}, { timeout: 2000 });
    fireEvent.change(screen.getByLabelText('Password (min 8 characters)'), { target: { value: '12345678' } });
    fireEvent.click(screen.getByRole('button', { name: 'Create Account' }));
    expect(await screen.findByRole('alert')).toHaveTextContent('User already registered');
    expect(screen.getByRole('button', { name: 'Create Account' })).toBeEnabled();
  });

  it('after a failure that made the profile, the name no longer reads as available', async () => {
    configure();
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    let made = false;
    render(
      <SignUpScreen
        onSuccess={() => undefined}
        onBack={() => undefined}
        signUp={async () => {
          made = true;
          throw new Error('Operation not permitted (os error 1)');
        }}
        checkUsername={async () => (made ? { status: 'taken' } : { status: 'available' })}
      />,
    );
    fireEvent.change(screen.getByLabelText('Username'), { target: { value: 'trader_7' } });
    await screen.findByText('Username is available.', {}, { timeout: 2000 });
    fireEvent.change(screen.getByLabelText('Password (min 8 characters)'), { target: { value: '12345678' } });
    fireEvent.click(screen.getByRole('button', { name: 'Create Account' }));
    expect(await screen.findByRole('alert')).toHaveTextContent(/^Could not use the workspace folder\./);
    await vi.waitFor(() => expect(screen.queryByText('Username is available.')).toBeNull());
    expect(await screen.findByText('That username is already taken.', {}, { timeout: 2000 })).toBeInTheDocument();
  });
});

describe('LogInScreen', () => {
  it('disables its controls while busy and shows the failure', async () => {
    let fail: (e: Error) => void = () => undefined;
    const logIn = vi.fn(() => new Promise<void>((_resolve, reject) => (fail = reject)));
    render(<LogInScreen onSuccess={() => undefined} onBack={() => undefined} logIn={logIn} />);
    fireEvent.change(screen.getByLabelText('Username'), { target: { value: 'desk_one' } });
    fireEvent.change(screen.getByLabelText('Password'), { target: { value: 'secret-pass' } });
    fireEvent.click(screen.getByRole('button', { name: 'Log in' }));
    expect(screen.getByRole('button', { name: 'Signing in…' })).toBeDisabled();
    expect(screen.getByLabelText('Password')).toBeDisabled();
    const logged = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    await act(async () => fail(new Error('Invalid login credentials')));
    expect(screen.getByRole('alert')).toHaveTextContent('Invalid login credentials');
    expect(screen.getByRole('button', { name: 'Log in' })).toBeEnabled();
    // One line of text: nothing of the error object beside its message.
    expect(logged.mock.calls).toEqual([['[LogInScreen] log in failed:', 'Invalid login credentials']]);
  });

  it('opens with the keyboard in the first field, and a refusal gives it back to the field it was in', async () => {
    let fail: (e: Error) => void = () => undefined;
    const logIn = vi.fn(() => new Promise<void>((_resolve, reject) => (fail = reject)));
    render(<LogInScreen onSuccess={() => undefined} onBack={() => undefined} logIn={logIn} />);
    expect(document.activeElement).toBe(screen.getByLabelText('Username'));
    fireEvent.change(screen.getByLabelText('Username'), { target: { value: 'desk_one' } });
    screen.getByLabelText('Password').focus();
    fireEvent.submit(screen.getByLabelText('Password').closest('form')!);
    expect(screen.getByLabelText('Password')).toBeDisabled();
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    await act(async () => fail(new Error('Invalid login credentials')));
    expect(document.activeElement).toBe(screen.getByLabelText('Password'));
  });
});
