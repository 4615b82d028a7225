// The capture form shared by the recall side panel and the stand-alone window: text, one tag,
// one picture and dictation.
import { useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent, type RefObject } from 'react';
import { Mic, MicOff, Paperclip } from 'lucide-react';
import { RecallImageOverlay } from './RecallImageOverlay';
import { isValidRecallImage, RECALL_IMAGE_MAX_CHARS, RECALL_IMAGE_TOO_LARGE, RECALL_MAX_CHARS, RECALL_TAG_MAX, tagWhileTyping } from './recallStore';
import './RecallSidePanel.css';

export const RECALL_IMAGE_ACCEPT = 'image/jpeg,image/png,image/gif,image/webp,image/bmp,.jpg,.jpeg,.png,.gif,.webp,.bmp';
export const TAG_HINT = 'One tag only — commas are removed.';

export interface RecallCaptureProps {
  text: string;
  tag: string;
  onTextChange: (text: string) => void;
  onTagChange: (tag: string) => void;
  onSend: () => void;
  inputId?: string;
  sendButtonRef?: RefObject<HTMLButtonElement>;
  recentTags?: string[];
  voiceAndAttach?: boolean;
  pendingImage?: string | null;
  onPendingImageChange?: (image: string | null) => void;
}

interface SpeechResultList {
  length: number;
  [index: number]: { 0: { transcript: string } };
}
interface Recognition {
  continuous: boolean;
  interimResults: boolean;
  lang: string;
  onresult: ((event: { results: SpeechResultList }) => void) | null;
  onerror: ((event: { error: string }) => void) | null;
  onend: (() => void) | null;
  start(): void;
  stop(): void;
}
type RecognitionConstructor = new () => Recognition;

function recognitionConstructor(): RecognitionConstructor | null {
  const scope = window as unknown as { SpeechRecognition?: RecognitionConstructor; webkitSpeechRecognition?: RecognitionConstructor };
  return scope.SpeechRecognition ?? scope.webkitSpeechRecognition ?? null;
}

/** The dictated text: the text at the start plus the joined transcripts, cut to the recall size. */
export function dictatedText(base: string, transcripts: string[]): string {
  const spoken = transcripts.join('').replace(/([.!?])([A-Za-z])/g, '$1 $2');
  const glue = base && !/\s$/.test(base) ? ' ' : '';
  return (base + glue + spoken).slice(0, RECALL_MAX_CHARS);
}

export function readImageFile(file: File): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(typeof reader.result === 'string' ? reader.result : '');
    reader.onerror = () => reject(reader.error ?? new Error('read failed'));
    reader.readAsDataURL(file);
  });
}

export function RecallCapture(props: RecallCaptureProps) {
  const { text, tag, onTextChange, onTagChange, onSend, pendingImage = null, onPendingImageChange } = props;
  const textRef = useRef<HTMLTextAreaElement>(null);
  const fileRef = useRef<HTMLInputElement>(null);
  const recognition = useRef<Recognition | null>(null);
  const [listening, setListening] = useState(false);
  const [viewing, setViewing] = useState(false);
  const [notice, setNotice] = useState<string | null>(null);
  const canSend = Boolean(text.trim() || pendingImage);
  const speech = props.voiceAndAttach ? recognitionConstructor() : null;

  // One row that grows with its text, between 40 and 220 px.
  useLayoutEffect(() => {
    const area = textRef.current;
    if (!area) return;
    area.style.height = 'auto';
    area.style.height = `${Math.min(220, Math.max(40, area.scrollHeight))}px`;
  }, [text]);

  useEffect(() => () => recognition.current?.stop(), []);

  const onTextKey = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (event.key !== 'Enter') return;
    const send = event.ctrlKey || event.metaKey || !event.shiftKey;
    if (!send) return;
    event.preventDefault();
    if (canSend) onSend();
  };

  const onTagKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key !== 'Enter') return;
    event.preventDefault();
    if (canSend) onSend();
    else if (props.sendButtonRef?.current && !props.sendButtonRef.current.disabled) props.sendButtonRef.current.focus();
  };

  const onFiles = async (files: FileList | null) => {
    const file = files ? Array.from(files).find((candidate) => candidate.type.startsWith('image/')) : undefined;
    if (fileRef.current) fileRef.current.value = '';
    if (!file) return;
    try {
      const data = await readImageFile(file);
      // A picture the list could not keep is refused here rather than vanishing at the next read.
      if (data.length > RECALL_IMAGE_MAX_CHARS) {
        setNotice(RECALL_IMAGE_TOO_LARGE);
        return;
      }
      if (!isValidRecallImage(data)) return;
      setNotice(null);
      onPendingImageChange?.(data);
    } catch (error) {
      console.error('[RecallCapture] reading the picture failed:', error);
    }
  };

  const toggleDictation = () => {
    if (!speech) return;
    if (listening) {
      recognition.current?.stop();
      return;
    }
    const base = text;
    const session = new speech();
    session.continuous = true;
    session.interimResults = true;
    session.lang = navigator.language || 'en-US';
    session.onresult = (event) => {
      const transcripts: string[] = [];
      for (let i = 0; i < event.results.length; i++) transcripts.push(event.results[i][0].transcript);
      onTextChange(dictatedText(base, transcripts));
    };
    session.onerror = (event) => {
      if (event.error !== 'aborted') console.error('[RecallCapture] dictation error:', event.error);
      if (event.error !== 'aborted') setListening(false);
    };
    session.onend = () => setListening(false);
    recognition.current = session;
    try {
      session.start();
      setListening(true);
    } catch (error) {
      console.error('[RecallCapture] dictation could not start:', error);
    }
  };

  return (
    <div className="recall-capture">
      <textarea
        ref={textRef}
        id={props.inputId}
        className="recall-capture__text"
        data-recall-main-input=""
        aria-label="Recall text"
        placeholder="What would you like to recall later?"
        rows={1}
        maxLength={RECALL_MAX_CHARS}
        value={text}
        onChange={(event) => onTextChange(event.target.value.slice(0, RECALL_MAX_CHARS))}
        onKeyDown={onTextKey}
      />
      <div className="recall-capture__meta">
        <span className="recall-capture__counter">
          {text.length}/{RECALL_MAX_CHARS}
        </span>
        {props.voiceAndAttach && (
          <span className="recall-capture__tools">
            <button
              type="button"
              className="recall-capture__tool"
              aria-label="Attach image"
              title={pendingImage ? 'One image per recall' : 'Attach image'}
              disabled={Boolean(pendingImage)}
              onClick={() => fileRef.current?.click()}
            >
              <Paperclip size={16} aria-hidden="true" />
            </button>
            <input ref={fileRef} type="file" hidden accept={RECALL_IMAGE_ACCEPT} data-testid="recall-image-input" onChange={(event) => void onFiles(event.target.files)} />
            {speech && (
              <button
                type="button"
                className={`recall-capture__tool${listening ? ' recall-capture__tool--on' : ''}`}
                aria-label={listening ? 'Stop dictation' : 'Start dictation'}
                title={listening ? 'Stop dictation' : 'Start dictation'}
                onClick={toggleDictation}
              >
                {listening ? <MicOff size={16} aria-hidden="true" /> : <Mic size={16} aria-hidden="true" />}
              </button>
            )}
          </span>
        )}
      </div>
      {notice && (
        <div className="recall-capture__notice" role="alert">
          {notice}
        </div>
      )}
      {pendingImage && (
        <div className="recall-capture__image">
          <button type="button" className="recall-capture__thumb" title="View full size" aria-label="View full size" onClick={() => setViewing(true)}>
            <img src={pendingImage} alt="" />
          </button>
          <button type="button" className="recall-capture__remove" title="Remove image" aria-label="Remove image" onClick={() => onPendingImageChange?.(null)}>
            ×
          </button>
        </div>
      )}
      {viewing && pendingImage && <RecallImageOverlay src={pendingImage} onClose={() => setViewing(false)} />}
      <label className="recall-capture__tag">
        <span>TAG (optional)</span>
        <input
          type="text"
          placeholder="One word or phrase"
          maxLength={RECALL_TAG_MAX}
          value={tag}
          onChange={(event) => onTagChange(tagWhileTyping(event.target.value))}
          onKeyDown={onTagKey}
        />
      </label>
      {props.recentTags && props.recentTags.length > 0 && (
        <div className="recall-capture__chips">
          {props.recentTags.map((recent) => (
            <button key={recent} type="button" className="recall-tag-chip" onClick={() => onTagChange(recent)}>
              {recent}
            </button>
          ))}
        </div>
      )}
      <p className="recall-capture__hint">{TAG_HINT}</p>
    </div>
  );
}
