import { describeExamples } from './commonmarkExamples';

// The specification's examples up to its lists: the block structure.
describeExamples((_section, index) => index < 16);
