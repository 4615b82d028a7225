// The one shape of something the page reads and shows: still on its way, failed with the text the
// member sees, or there with its value.
export type Loadable<T> = { status: 'loading' } | { status: 'failed'; message: string } | { status: 'ready'; value: T };
