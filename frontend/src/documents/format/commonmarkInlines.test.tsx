import { describeExamples } from './commonmarkExamples';

// The specification's examples from its inlines on.
describeExamples((_section, index) => index >= 16);
