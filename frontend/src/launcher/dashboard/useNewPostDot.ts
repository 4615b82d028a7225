// The new-post dot: checked on mount and on every post published from this page; a live insert
// marks it seen while the feed is open and shows it otherwise. Opening the feed marks the newest seen.
import { useEffect, useRef, useState } from 'react';
import { isSupabaseConfigured } from '../../backend';
import {
  FOUNDER_UPDATE_INSERTED_EVENT,
  fetchLatestCreatedAt,
  hasUnseenFounderUpdate,
  rememberLastViewedCreatedAt,
  removeLiveChannel,
  subscribeFounderUpdateInserts,
} from '../../social';

export function useNewPostDot(feedOpen: boolean): boolean {
  const [dot, setDot] = useState(false);
  const feedOpenRef = useRef(feedOpen);
  feedOpenRef.current = feedOpen;

  useEffect(() => {
    if (!isSupabaseConfigured()) return;
    let current = true;
    const check = () => {
      void fetchLatestCreatedAt().then((latest) => {
        if (current) setDot(hasUnseenFounderUpdate(latest));
      });
    };
    check();
    window.addEventListener(FOUNDER_UPDATE_INSERTED_EVENT, check);
    const channel = subscribeFounderUpdateInserts((row) => {
      if (!current) return;
      if (feedOpenRef.current) {
        rememberLastViewedCreatedAt(row.created_at);
        setDot(false);
      } else setDot(true);
    });
    return () => {
      current = false;
      window.removeEventListener(FOUNDER_UPDATE_INSERTED_EVENT, check);
      removeLiveChannel(channel);
    };
  }, []);

  useEffect(() => {
    if (!feedOpen || !isSupabaseConfigured()) return;
    let current = true;
    void fetchLatestCreatedAt().then((latest) => {
      if (!current) return;
      if (latest) rememberLastViewedCreatedAt(latest);
      setDot(false);
    });
    return () => {
      current = false;
    };
  }, [feedOpen]);

  return dot;
}
