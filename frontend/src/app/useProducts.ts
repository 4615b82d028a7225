// The workspace's products while it is unlocked: loaded (with a first product made when there is
// none) within a time bound and a few attempts, the current one chosen, and loaded again on a
// workspace change or when the member asks for another try.
import { useCallback, useEffect, useRef, useState } from 'react';
import { withTimeout } from '../backend';
import { memberFailureText } from '../shell';
import { getWorkspacePath, safeLocalSet, normalizeWorkspacePath, type ProductRecord } from '../workspace';
import type { AppServices } from './appServices';

const LOAD_TIMEOUT_MS = 120_000;
const LOAD_ATTEMPTS = 3;
const TIMED_OUT = 'Opening the workspace timed out after 120 seconds.';

function viewForProducts(products: ProductRecord[]): ProductRecord[] {
  return products.map((product) => ({
    ...product,
    updatedAt: product.last_modified,
    card_color: product.card_color ?? product.cardColor,
  }));
}

const messageOf = (error: unknown) => (error instanceof Error ? error.message : String(error));

export function useProducts({
  unlocked,
  hostedAccount,
  services,
  toast,
}: {
  unlocked: boolean;
  /** The signed-in account when products live in the hosted tables. */
  hostedAccount: string | null;
  services: AppServices;
  toast: (text: string) => void;
}) {
  const [products, setProducts] = useState<ProductRecord[]>([]);
  const [currentProductId, setCurrentProductId] = useState<string | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [loadFinished, setLoadFinished] = useState(false);
  const [lastLoadPath, setLastLoadPath] = useState<string | null>(null);
  const [loadRequest, setLoadRequest] = useState(0);

  const accountRef = useRef<string | null>(null);
  accountRef.current = hostedAccount;
  const loadRun = useRef<Promise<ProductRecord[]> | null>(null);
  const creations = useRef(new Map<string, Promise<ProductRecord>>());
  const loadGeneration = useRef(0);

  // The store decides where the product goes (the hosted tables for a signed-in member, else the
  // workspace folder) from the session itself, so a load that starts before this window has heard
  // of the account still makes it in the right place. One creation runs per account or folder.
  const createDefaultProduct = useCallback(async (): Promise<ProductRecord[]> => {
    const account = accountRef.current;
    const root = getWorkspacePath();
    if (!account && !root) throw new Error('Workspace path is not set.');
    const key = account ? `account:${account}` : normalizeWorkspacePath(root as string);
    let creation = creations.current.get(key);
    if (!creation) {
      creation = services.workspaceStore.createProduct('App #1', { phase: 'active' }).finally(() => creations.current.delete(key));
      creations.current.set(key, creation);
    }
    const created = await creation;
    const listed = await services.workspaceStore.getProducts();
    return listed.length > 0 ? listed : [created];
  }, [services]);

  const loadProducts = useCallback(
    async ({ silent = false }: { silent?: boolean } = {}): Promise<void> => {
      if (loadRun.current) {
        const previous = await loadRun.current.catch(() => [] as ProductRecord[]);
        if (previous.length > 0) return;
      }
      const attempt = async () => {
        let listed = await services.workspaceStore.getProducts();
        if (listed.length === 0) listed = await createDefaultProduct();
        return listed;
      };
      const run = (async () => {
        let lastError: unknown = null;
        for (let n = 1; n <= LOAD_ATTEMPTS; n++) {
          try {
            return await withTimeout(attempt(), LOAD_TIMEOUT_MS, TIMED_OUT).catch((error: unknown) => {
              // The bound's own text is the whole message here.
              throw messageOf(error).startsWith('Opening the workspace timed out') ? new Error(TIMED_OUT) : error;
            });
          } catch (error) {
            lastError = error;
            if (n < LOAD_ATTEMPTS) await services.sleep(500 * n);
          }
        }
        throw lastError;
      })();
      loadRun.current = run;
      try {
        const listed = await run;
        if (listed.length === 0) throw new Error('No apps were found and a default app could not be created.');
        setLoadError(null);
        setProducts(viewForProducts(listed));
        setLastLoadPath(getWorkspacePath());
        setCurrentProductId((id) => (id && listed.some((p) => p.id === id) ? id : listed[0].id));
        void services.workspaceStore.runDocumentsMigration(listed);
      } catch (error) {
        console.error('[App] loadProducts failed:', error);
        const message = memberFailureText(error, 'Could not open the workspace.');
        setLoadError(message);
        setProducts([]);
        setCurrentProductId(null);
        if (!silent) toast(message.length > 160 ? `${message.slice(0, 157)}…` : message);
      } finally {
        if (loadRun.current === run) loadRun.current = null;
      }
    },
    [services, createDefaultProduct, toast],
  );

  // On unlock, and again when the member asks for another try.
  useEffect(() => {
    if (!unlocked) return;
    const generation = ++loadGeneration.current;
    setLoadFinished(false);
    void (async () => {
      if (!getWorkspacePath()) {
        if (generation !== loadGeneration.current) return;
        setLoadError('Workspace path is not set.');
        setProducts([]);
      } else {
        try {
          await loadProducts();
        } catch (error) {
          if (generation !== loadGeneration.current) return;
          console.error('[App] loadProducts failed:', error);
          setLoadError(memberFailureText(error, 'Could not open the workspace.'));
          setProducts([]);
        }
      }
      if (generation === loadGeneration.current) setLoadFinished(true);
    })();
  }, [unlocked, loadProducts, loadRequest]);

  const currentProduct = products.find((p) => p.id === currentProductId) ?? products[0] ?? null;
  useEffect(() => {
    if (currentProduct) safeLocalSet('zorva_last_product', currentProduct.id);
  }, [currentProduct]);

  const retry = useCallback(() => setLoadRequest((n) => n + 1), []);
  const clear = useCallback(() => {
    setProducts([]);
    setCurrentProductId(null);
    setLoadFinished(false);
  }, []);

  return { products, currentProduct, loadError, loadFinished, lastLoadPath, loadProducts, retry, clear };
}
