import { act, fireEvent, render, screen } from '@testing-library/react';
import type { ReactElement } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { ShellProvider } from '../shell';
import { createFakeBridge } from '../shell/testing/fakeBridge';
import { useBuildSettings } from '../test/settings';
import { FounderPostBody } from './FounderPostBody';
import { VideoEmbed } from './VideoEmbed';

vi.mock('./founderUpdates', async (original) => ({
  ...(await original<typeof import('./founderUpdates')>()),
  publishFounderUpdate: vi.fn(),
}));
import { publishFounderUpdate } from './founderUpdates';
import { FounderPostComposer } from './FounderPostComposer';

const ID = 'dQw4w9WgXcQ';

function withOpener(ui: ReactElement) {
  const fake = createFakeBridge({ 'plugin:opener|open_url': () => null });
  fake.install();
  render(<ShellProvider shell={fake.shell}>{ui}</ShellProvider>);
  return () => fake.calls.filter((c) => c.cmd === 'plugin:opener|open_url').map((c) => c.args.url);
}

const offline = (() => Promise.reject(new TypeError('offline'))) as unknown as typeof fetch;

afterEach(() => {
  delete window.__ZORVA__;
  vi.restoreAllMocks();
});

describe('a post body', () => {
  it('renders a body that is only a video link as the embed alone', () => {
    const { container } = render(<FounderPostBody body={`https://youtu.be/${ID}`} fetchImpl={offline} />);
    expect(container.querySelectorAll('iframe')).toHaveLength(1);
    expect(container.querySelectorAll('p')).toHaveLength(0);
  });

  it('renders the same link twice as two embeds, and nothing for a blank body', () => {
    const { container, rerender } = render(<FounderPostBody body={`https://youtu.be/${ID}\nhttps://youtu.be/${ID}`} fetchImpl={offline} />);
    expect(container.querySelectorAll('iframe')).toHaveLength(2);
    rerender(<FounderPostBody body={'  \n '} fetchImpl={offline} />);
    expect(container).toBeEmptyDOMElement();
  });

  it('keeps markup as text, joins lines with breaks, and opens links outside without ")."', async () => {
    const opened = withOpener(<FounderPostBody body={'<b>bold</b>\nsee https://example.com/a).'} />);
    const paragraph = screen.getByText(/<b>bold<\/b>/);
    expect(paragraph.querySelector('b')).toBeNull();
    expect(paragraph.querySelector('br')).not.toBeNull();
    const link = screen.getByRole('link', { name: 'https://example.com/a).' });
    expect(link).toHaveAttribute('href', 'https://example.com/a');
    const click = new MouseEvent('click', { bubbles: true, cancelable: true });
    await act(async () => {
      link.dispatchEvent(click);
    });
    expect(click.defaultPrevented).toBe(true);
    expect(opened()).toEqual(['https://example.com/a']);
  });
});

describe('the video frame', () => {
  it('frames the embed address with the permissions and opens the watch address from both buttons', async () => {
    useBuildSettings({ YOUTUBE_ORIGIN: 'https://video.test' });
    const opened = withOpener(<VideoEmbed videoId={ID} fetchImpl={offline} />);
    const frame = document.querySelector('iframe') as HTMLIFrameElement;
    expect(frame).toHaveAttribute('src', `https://video.test/embed/${ID}`);
    expect(frame).toHaveAttribute('allow', 'accelerometer; autoplay; clipboard-write; encrypted-media; gyroscope; picture-in-picture; web-share');
    expect(frame).toHaveAttribute('allowfullscreen');
    expect(frame).toHaveAttribute('title', `YouTube ${ID}`);
    fireEvent.click(screen.getByRole('button', { name: 'Open video externally: YouTube' }));
    fireEvent.click(screen.getByRole('button', { name: 'Watch on YouTube' }));
    expect(screen.getByText('YouTube video')).toBeInTheDocument();
    await act(async () => undefined);
    expect(opened()).toEqual([`https://video.test/watch?v=${ID}`, `https://video.test/watch?v=${ID}`]);
  });

  it('shows the title and author once known', async () => {
    const answer = (async () => new Response(JSON.stringify({ title: ' Song ', author_name: ' Singer ' }), { status: 200 })) as unknown as typeof fetch;
    render(<VideoEmbed videoId={ID} fetchImpl={answer} />);
    expect(await screen.findByRole('button', { name: 'Open video externally: Song' })).toHaveTextContent('SongSinger');
    expect(document.querySelector('iframe')).toHaveAttribute('title', 'Song');
  });
});

describe('the composer', () => {
  it('cuts input at 2,000 characters and previews each video once', () => {
    render(<FounderPostComposer onToast={vi.fn()} />);
    const box = screen.getByRole('textbox', { name: 'Founder update body' });
    fireEvent.change(box, { target: { value: 'x'.repeat(2100) } });
    expect((box as HTMLTextAreaElement).value).toHaveLength(2000);
    expect(screen.getByText('2000 / 2000')).toBeInTheDocument();
    fireEvent.change(box, { target: { value: `https://youtu.be/${ID} and again https://www.youtube.com/watch?v=${ID}` } });
    expect(screen.getByText('YouTube preview')).toBeInTheDocument();
    expect(screen.getAllByTitle(`Preview ${ID}`)).toHaveLength(1);
  });

  it('posts the trimmed text, shows the status until the next keystroke, and toasts failures', async () => {
    const onToast = vi.fn();
    vi.mocked(publishFounderUpdate).mockResolvedValueOnce({ id: 'p', body: 'Hi', author_user_id: 's', created_at: '' });
    vi.mocked(publishFounderUpdate).mockRejectedValueOnce(new Error('new row violates row-level security policy'));
    render(<FounderPostComposer onToast={onToast} />);
    const box = screen.getByRole('textbox', { name: 'Founder update body' });
    const postButton = screen.getByRole('button', { name: 'Post' });
    expect(postButton).toBeDisabled();
    fireEvent.change(box, { target: { value: '  Hi  ' } });
    await act(async () => fireEvent.click(postButton));
    expect(publishFounderUpdate).toHaveBeenCalledWith('Hi');
    expect(box).toHaveValue('');
    expect(screen.getByRole('status')).toHaveTextContent('Update submitted!');
    expect(onToast).toHaveBeenCalledWith('Update submitted!');
    fireEvent.change(box, { target: { value: 'Again' } });
    expect(screen.queryByRole('status')).toBeNull();
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Post' })));
    expect(onToast).toHaveBeenLastCalledWith('new row violates row-level security policy');
    expect(box).toHaveValue('Again');
  });
});
