import { Fragment, type MouseEvent } from 'react';
import { openExternalUrl, useShell } from '../shell';
import { linkifyLine, splitPostBody } from './postBody';
import { VideoEmbed } from './VideoEmbed';

/** One post's body: text paragraphs with outside links, and video frames. Nothing is read as markup. */
export function FounderPostBody({ body, fetchImpl }: { body: string; fetchImpl?: typeof fetch }) {
  const shell = useShell();
  const segments = splitPostBody(body);
  if (!segments.length) return null;
  const follow = (href: string) => (event: MouseEvent) => {
    // Links leave the page; the page itself never navigates.
    event.preventDefault();
    void openExternalUrl(href, shell);
  };
  return (
    <div className="fu-body">
      {segments.map((segment, index) =>
        segment.kind === 'video' ? (
          <VideoEmbed key={index} videoId={segment.id} fetchImpl={fetchImpl} />
        ) : (
          <p key={index} className="fu-body__text">
            {segment.text.split('\n').map((line, lineIndex) => (
              <Fragment key={lineIndex}>
                {lineIndex > 0 && <br />}
                {linkifyLine(line).map((part, partIndex) =>
                  part.kind === 'link' ? (
                    <a key={partIndex} href={part.href} rel="noopener noreferrer" onClick={follow(part.href)}>
                      {part.text}
                    </a>
                  ) : (
                    <Fragment key={partIndex}>{part.text}</Fragment>
                  ),
                )}
              </Fragment>
            ))}
          </p>
        ),
      )}
    </div>
  );
}
