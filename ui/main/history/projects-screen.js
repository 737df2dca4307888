// The projects screen's action: a card expands and collapses.
import { uiState } from '../spine/state.js';
import { toggleProject } from './projects.js';
import { rerendered } from './rerender.js';

export const projectsActions = Object.freeze({
  'history-project-toggle': rerendered((element) => toggleProject(uiState.expandedProjects, element.getAttribute('data-project') ?? '')),
});
