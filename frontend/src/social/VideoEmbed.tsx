import { useEffect, useState } from 'react';
import { openExternalUrl, useShell } from '../shell';
import { VIDEO_FRAME_PERMISSIONS, fetchVideoInfo, reduceVideoId, videoEmbedUrl, videoWatchUrl, type VideoInfo } from './postBody';

export interface VideoEmbedProps {
  videoId: string;
  /** The page's own fetch unless a caller hands another. */
  fetchImpl?: typeof fetch;
}

/** A 16:9 video frame with two buttons that open the video outside the page. */
export function VideoEmbed({ videoId, fetchImpl }: VideoEmbedProps) {
  const shell = useShell();
  const id = reduceVideoId(videoId);
  const [info, setInfo] = useState<VideoInfo | null>(null);

  useEffect(() => {
    setInfo(null);
    const controller = new AbortController();
    let mounted = true;
    void fetchVideoInfo(id, { fetch: fetchImpl, signal: controller.signal }).then((answer) => {
      if (mounted && answer) setInfo(answer);
    });
    return () => {
      mounted = false;
      controller.abort();
    };
  }, [id, fetchImpl]);

  const open = () => void openExternalUrl(videoWatchUrl(id), shell);
  return (
    <div className="fu-video">
      <div className="fu-video__frame">
        <iframe
          src={videoEmbedUrl(id)}
          title={info?.title || `YouTube ${id}`}
          allow={VIDEO_FRAME_PERMISSIONS}
          allowFullScreen
          loading="lazy"
        />
      </div>
      <button type="button" className="fu-video__title" aria-label={`Open video externally: ${info?.title || 'YouTube'}`} onClick={open}>
        <span className="fu-video__title-text">{info?.title || 'YouTube video'}</span>
        {info?.author && <span className="fu-video__author">{info.author}</span>}
      </button>
      <button type="button" className="fu-video__watch" onClick={open}>
        Watch on YouTube
      </button>
    </div>
  );
}
