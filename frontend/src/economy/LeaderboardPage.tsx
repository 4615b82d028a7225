// The ZORVA EMPIRE page: the board over the looping background.
import { EmpirePageFrame } from './EmpirePageFrame';
import { GlobalDeskLeaderboard } from './GlobalDeskLeaderboard';

export function LeaderboardPage({ onClose, onToast }: { onClose: () => void; onToast: (text: string) => void }) {
  return (
    <EmpirePageFrame
      className="leaderboard-page--empire"
      title="ZORVA EMPIRE"
      backLabel="Close leaderboard"
      musicOnLabel="Turn on leaderboard music"
      musicOffLabel="Turn off leaderboard music"
      musicRefusedText="Could not play battle audio."
      panelLabel="Global desk leaderboard"
      onClose={onClose}
      onToast={onToast}
    >
      <GlobalDeskLeaderboard enabled onToast={onToast} />
    </EmpirePageFrame>
  );
}
