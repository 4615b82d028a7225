import { describeExamples } from './commonmarkExamples';

// The CommonMark reference examples from its inlines on.
describeExamples((_section, index) => index >= 16);
