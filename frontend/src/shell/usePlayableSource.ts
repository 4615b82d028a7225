import { useEffect, useState } from 'react';

// The address a media element plays one of the page's own files from. The web view's media player
// reads only http(s), blob: and data: addresses, never those of the window's own scheme, so there
// the file's bytes are fetched and played from a blob: address that is given back when the element
// goes. `protocol` is the page's own unless a test names another.
export function usePlayableSource(path: string, protocol: string = window.location.protocol): string | undefined {
  const direct = protocol === 'http:' || protocol === 'https:';
  const [blobAddress, setBlobAddress] = useState<string>();

  useEffect(() => {
    if (direct) return;
    let address: string | undefined;
    let gone = false;
    const controller = new AbortController();
    void fetch(path, { signal: controller.signal })
      .then((response) => (response.ok ? response.blob() : Promise.reject(new Error(String(response.status)))))
      .then((blob) => {
        if (gone) return;
        address = URL.createObjectURL(blob);
        setBlobAddress(address);
      })
      // A file that cannot be read leaves the element without a source, as a failed load would.
      .catch(() => undefined);
    return () => {
      gone = true;
      controller.abort();
      if (address) URL.revokeObjectURL(address);
      setBlobAddress(undefined);
    };
  }, [path, direct]);

  return direct ? path : blobAddress;
}
