// The note's steps for undo and redo: each holds the note and the selection before and after it;
// a typing run that goes on where the last one ended is one step.
import type { Note } from '../format';
import { samePlace, type Selected } from './surfacePlaces';

/** What a pass or a command was: typing runs merge into one step. */
export type StepKind = 'typing' | 'edit';

export interface Step {
  before: Note;
  after: Note;
  selectedBefore: Selected | null;
  selectedAfter: Selected | null;
  kind: StepKind;
}

const HISTORY_LIMIT = 500;

export class NoteHistory {
  private past: Step[] = [];
  private future: Step[] = [];

  clear(): void {
    this.past = [];
    this.future = [];
  }

  /** A change from `step.before` to `step.after`; a new step, or the last typing run gone on. */
  record(step: Step): void {
    const last = this.past[this.past.length - 1];
    const continues =
      step.kind === 'typing' &&
      last?.kind === 'typing' &&
      last.after === step.before &&
      !this.future.length &&
      samePlace(last.selectedAfter?.focus, step.selectedBefore?.focus ?? last.selectedAfter?.focus);
    this.future = [];
    if (continues) {
      last.after = step.after;
      last.selectedAfter = step.selectedAfter;
      return;
    }
    this.past.push(step);
    if (this.past.length > HISTORY_LIMIT) this.past.shift();
  }

  /** The step to take back, now one to bring again. */
  undo(): Step | undefined {
    const step = this.past.pop();
    if (step) this.future.push(step);
    return step;
  }

  /** The step to bring again, now one to take back. */
  redo(): Step | undefined {
    const step = this.future.pop();
    if (step) this.past.push(step);
    return step;
  }
}
