import { render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { lazyView } from './lazyView';

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

function Greeting({ name }: { name: string }) {
  return <p>Hello {name}</p>;
}

/** A lazy greeting below a header, with the promise its code arrives by. */
function renderLazyGreeting() {
  const code = deferred<typeof Greeting>();
  const View = lazyView(() => code.promise);
  render(
    <>
      <h1>Header</h1>
      <View name="Ada" />
    </>,
  );
  return code;
}

describe('lazyView', () => {
  it('shows a loading state in its area until the code arrives, then the view with its properties', async () => {
    const code = renderLazyGreeting();
    expect(screen.getByRole('status')).toHaveTextContent('Loading…');
    expect(screen.getByRole('heading', { name: 'Header' })).toBeInTheDocument();
    code.resolve(Greeting);
    expect(await screen.findByText('Hello Ada')).toBeInTheDocument();
    expect(screen.queryByRole('status')).toBeNull();
  });

  it("keeps a failed fetch of the code inside the view's own area, as a render failure", async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const code = renderLazyGreeting();
    code.reject(new Error('Failed to fetch dynamically imported module'));
    expect(await screen.findByRole('alert')).toHaveTextContent('Something went wrong');
    expect(screen.getByRole('alert')).toHaveTextContent('Failed to fetch dynamically imported module');
    expect(screen.getByRole('heading', { name: 'Header' })).toBeInTheDocument();
  });
});
