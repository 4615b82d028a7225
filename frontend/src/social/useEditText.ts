import { useEffect, useState } from 'react';

/**
 * The edit state of a post or comment. While not editing, the box's text follows the body as
 * reloads bring it; opening and cancelling start again from the body.
 */
export function useEditText(body: string) {
  const [editing, setEditing] = useState(false);
  const [text, setText] = useState(body);

  useEffect(() => {
    if (!editing) setText(body);
  }, [body, editing]);

  return {
    editing,
    text,
    setText,
    open: () => {
      setText(body);
      setEditing(true);
    },
    cancel: () => {
      setText(body);
      setEditing(false);
    },
    done: () => setEditing(false),
  };
}

export type EditText = ReturnType<typeof useEditText>;
