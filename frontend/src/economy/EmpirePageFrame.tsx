// The full-page frame of the leaderboard and the daily reward: looping video, music and a side panel.
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { usePlayableSource } from '../shell';
import { ArrowLeftIcon, Volume2, VolumeX } from './icons';
import './economy.css';

export const THRONE_VIDEO = '/throne-bg.mp4';
export const BATTLE_AUDIO = '/battle.mp3';

export interface EmpirePageFrameProps {
  className?: string;
  title: string;
  backLabel: string;
  musicOnLabel: string;
  musicOffLabel: string;
  musicRefusedText: string;
  panelLabel: string;
  onClose: () => void;
  onToast: (text: string) => void;
  /** Whether the panel shows its content rather than a loading state (default: it does). */
  contentReady?: boolean;
  children: ReactNode;
}

// True from the frame after `ready` has been drawn. The first media element of a run sets up the
// web view's media player, which holds the page for a second or two: started earlier, it keeps the
// panel's content from being drawn that long.
function useDrawn(ready: boolean): boolean {
  const [drawn, setDrawn] = useState(false);
  useEffect(() => {
    if (!ready || drawn) return;
    let second = 0;
    const first = requestAnimationFrame(() => {
      second = requestAnimationFrame(() => setDrawn(true));
    });
    return () => {
      cancelAnimationFrame(first);
      cancelAnimationFrame(second);
    };
  }, [ready, drawn]);
  return drawn;
}

export function EmpirePageFrame(props: EmpirePageFrameProps) {
  const audioRef = useRef<HTMLAudioElement>(null);
  const [playing, setPlaying] = useState(false);
  const mediaMayStart = useDrawn(props.contentReady !== false);
  const fetchedVideo = usePlayableSource(THRONE_VIDEO);
  const fetchedAudio = usePlayableSource(BATTLE_AUDIO);
  const videoSource = mediaMayStart ? fetchedVideo : undefined;
  const audioSource = mediaMayStart ? fetchedAudio : undefined;

  useEffect(() => {
    const audio = audioRef.current;
    if (!audio || !audioSource) return;
    try {
      void Promise.resolve(audio.play()).catch(() => undefined);
    } catch {
      // The web view may refuse to start sound without a gesture.
    }
    return () => {
      try {
        audio.pause();
      } catch {
        // Nothing to stop.
      }
    };
  }, [audioSource]);

  const toggle = () => {
    const audio = audioRef.current;
    if (!audio) return;
    if (playing) return audio.pause();
    try {
      void Promise.resolve(audio.play()).catch(() => props.onToast(props.musicRefusedText));
    } catch {
      props.onToast(props.musicRefusedText);
    }
  };

  return (
    <div className={`leaderboard-page leaderboard-page--embedded${props.className ? ` ${props.className}` : ''}`}>
      <div className="leaderboard-page__video-host" aria-hidden="true">
        <video className="leaderboard-page__video" src={videoSource} autoPlay muted loop playsInline />
      </div>
      <audio ref={audioRef} src={audioSource} loop preload="auto" onPlay={() => setPlaying(true)} onPause={() => setPlaying(false)} />
      <div className="leaderboard-page__overlay-wrap">
        <div className="leaderboard-page__bar">
          <button type="button" className="leaderboard-page__back" aria-label={props.backLabel} onClick={props.onClose}>
            <ArrowLeftIcon size={16} aria-hidden="true" />
          </button>
          <h2 className="leaderboard-page__title">{props.title}</h2>
          <button
            type="button"
            className="leaderboard-page__music"
            aria-pressed={playing}
            aria-label={playing ? props.musicOffLabel : props.musicOnLabel}
            onClick={toggle}
          >
            {playing ? <Volume2 size={16} aria-hidden="true" /> : <VolumeX size={16} aria-hidden="true" />}
          </button>
        </div>
        <section className="leaderboard-page__panel" aria-label={props.panelLabel}>
          {props.children}
        </section>
      </div>
    </div>
  );
}
