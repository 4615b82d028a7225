// A view whose code is a chunk of its own, fetched the first time the view is shown. Until the
// chunk arrives the view's area shows a short loading state; a chunk that cannot be fetched fails
// like a render failure, inside the view's own area.
import { lazy, Suspense, type ComponentType } from 'react';
import { ErrorBoundary } from './ErrorBoundary';

function ViewLoading() {
  return (
    <div className="center-screen" role="status">
      <div className="spinner" aria-hidden="true" />
      <span>Loading…</span>
    </div>
  );
}

export function lazyView<P extends object>(load: () => Promise<ComponentType<P>>): ComponentType<P> {
  // Typed as the plain component it stands for: React's lazy wrapper adds only ref handling.
  const Loaded = lazy(async () => ({ default: await load() })) as unknown as ComponentType<P>;
  function LazyView(props: P) {
    return (
      <ErrorBoundary>
        <Suspense fallback={<ViewLoading />}>
          <Loaded {...props} />
        </Suspense>
      </ErrorBoundary>
    );
  }
  return LazyView;
}
