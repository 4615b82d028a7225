// A fresh profile for the whole page, once per mount.
import { useEffect } from 'react';
import { dispatchPageEvent, PageEvent } from '../../shell';
import { readFreshOwnProfile } from '../launcherApi';

export function useFreshProfile(): void {
  useEffect(() => {
    let mounted = true;
    readFreshOwnProfile().then(
      (profile) => {
        if (mounted && profile) dispatchPageEvent(PageEvent.cloudProfileUpdated, profile);
      },
      // The profile the page holds stays.
      () => undefined,
    );
    return () => {
      mounted = false;
    };
  }, []);
}
