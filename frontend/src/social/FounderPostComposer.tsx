import { useRef, useState } from 'react';
import { VIDEO_FRAME_PERMISSIONS, extractVideoIds, videoEmbedUrl } from './postBody';
import { publishFounderUpdate } from './founderUpdates';
import { BODY_LIMIT, backendMessage } from './shared';

/** Where staff write a new post, with a preview of the videos it links. */
export function FounderPostComposer({ onToast }: { onToast: (text: string) => void }) {
  const [text, setText] = useState('');
  const [posting, setPosting] = useState(false);
  const [submitted, setSubmitted] = useState(false);
  const postingRef = useRef(false);
  const videoIds = extractVideoIds(text);

  const post = async () => {
    const body = text.trim();
    if (!body || postingRef.current) return;
    postingRef.current = true;
    setPosting(true);
    try {
      await publishFounderUpdate(body);
      setText('');
      setSubmitted(true);
      onToast('Update submitted!');
    } catch (error) {
      onToast(backendMessage(error) || 'Could not publish.');
    } finally {
      postingRef.current = false;
      setPosting(false);
    }
  };

  return (
    <div className="fu-composer">
      <p className="fu-composer__lead">
        Compose a title-less founder update (max {BODY_LIMIT} characters). Paste a YouTube link to preview the embed before posting.
      </p>
      <textarea
        className="fu-textarea"
        rows={12}
        placeholder="Write your update…"
        aria-label="Founder update body"
        value={text}
        onChange={(event) => {
          setText(event.target.value.slice(0, BODY_LIMIT));
          setSubmitted(false);
        }}
      />
      <div className="fu-composer__actions">
        <span className="fu-counter mono">
          {text.length} / {BODY_LIMIT}
        </span>
        {submitted && (
          <span className="fu-composer__status" role="status">
            Update submitted!
          </span>
        )}
        <button type="button" className="btn btn--primary" disabled={posting || !text.trim()} onClick={() => void post()}>
          {posting ? 'Posting…' : 'Post'}
        </button>
      </div>
      {videoIds.length > 0 && (
        <div className="fu-composer__preview">
          <h3 className="fu-composer__preview-title">YouTube preview</h3>
          {videoIds.map((id) => (
            <div key={id} className="fu-video__frame">
              <iframe src={videoEmbedUrl(id)} title={`Preview ${id}`} allow={VIDEO_FRAME_PERMISSIONS} allowFullScreen loading="lazy" />
            </div>
          ))}
        </div>
      )}
    </div>
  );
}
