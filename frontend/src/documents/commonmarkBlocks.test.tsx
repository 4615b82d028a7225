import { describeExamples } from './commonmarkExamples';

// The CommonMark reference examples up to its lists: the block structure.
describeExamples((_section, index) => index < 16);
