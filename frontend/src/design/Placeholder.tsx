import type { ReactNode } from 'react';

/** A titled stand-in for a view whose own content lands later. */
export function Placeholder({ title, children }: { title: string; children?: ReactNode }) {
  return (
    <section className="placeholder-view" aria-label={title}>
      <h2>{title}</h2>
      <p>{children ?? 'Coming soon.'}</p>
    </section>
  );
}
