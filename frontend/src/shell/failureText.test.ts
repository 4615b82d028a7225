import { describe, expect, it } from 'vitest';
import { FOLDER_FAILURE, NETWORK_FAILURE, memberFailureText } from './failureText';

describe('failure texts shown to members', () => {
  it.each([
    [new TypeError('Load failed'), NETWORK_FAILURE],
    ['TypeError: Load failed', NETWORK_FAILURE],
    [{ message: 'Load failed', name: 'AuthRetryableFetchError' }, NETWORK_FAILURE],
    [new TypeError('Failed to fetch'), NETWORK_FAILURE],
    [new TypeError('fetch failed'), NETWORK_FAILURE],
    ['Operation not permitted (os error 1)', FOLDER_FAILURE],
    [new Error('Cannot access workspace folder (/home/u/Documents/ZORVA): Permission denied (os error 13)'), FOLDER_FAILURE],
    [new Error('Invalid login credentials'), 'Invalid login credentials.'],
    [new Error('That username is already taken.'), 'That username is already taken.'],
    [new Error('Opening the workspace timed out after 120 seconds.'), 'Opening the workspace timed out after 120 seconds.'],
    [new Error(''), 'Sign up failed.'],
    [null, 'Sign up failed.'],
  ])('%j', (error, shown) => {
    expect(memberFailureText(error, 'Sign up failed.')).toBe(shown);
  });
});
